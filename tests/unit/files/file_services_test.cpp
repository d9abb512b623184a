// The file layer on every disk of the table: writing over and cutting, new files, appending
// at an end mark or the end, reading files of any size and several at once, read-only files,
// and the names that are refused. The fake and each host answer alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/file_layer.h"
#include "support/disks.h"
#include "support/error_of.h"
#include "support/file_modes.h"
#include "support/host_temp_dir.h"
#include "support/shown_bytes.h"

namespace quipdex {
namespace {

using quipdex::testing::errorOf;
using quipdex::testing::kModes;
using quipdex::testing::modeName;

class FileServices : public ::testing::TestWithParam<testing::DiskKind> {
 protected:
  // The error number of an open in that mode, 0 when it opened (and it is closed again).
  int openError(const std::string& name, FileMode mode) {
    const int error = errorOf([&] { files.openFile(name, 1, mode); });
    files.closeAllFiles();
    return error;
  }

  std::unique_ptr<testing::Disk> disk = GetParam().make();
  FileLayer files{disk->dos()};
};

INSTANTIATE_TEST_SUITE_P(Disks, FileServices, ::testing::ValuesIn(testing::kDisks),
                         testing::diskName);

// ---- Writing ---------------------------------------------------------------------------------

TEST_P(FileServices, WriteModeOnALongerFileEndsAtTheWrittenLength) {
  disk->write("P.LIN", std::string(1000, 'o'));
  files.openFile("P.LIN", 1, FileMode::write);
  files.writeLine(1, "X");
  files.closeAllFiles();
  EXPECT_EQ(disk->read("P.LIN"), "X\r\n");
}

TEST_P(FileServices, WriteModeOverSeveralBuffers) {
  disk->write("P.LIN", std::string(5000, 'o'));
  std::string expected;
  files.openFile("P.LIN", 1, FileMode::write);
  for (int i = 0; i < 30; ++i) {
    const std::string line(1 + i * 7, static_cast<char>('a' + i % 26));
    files.writeLine(1, line);
    expected += line + "\r\n";
  }
  files.closeAllFiles();
  EXPECT_EQ(disk->read("P.LIN"), expected);
}

TEST_P(FileServices, WriteModeWithNothingWrittenGivesAnEmptyFile) {
  disk->write("OLD.TXT", "old contents\r\n");
  for (const char* name : {"OLD.TXT", "NEW.TXT"}) {
    files.openFile(name, 1, FileMode::write);
    files.closeAllFiles();
    ASSERT_TRUE(disk->exists(name)) << name;
    EXPECT_EQ(disk->read(name), "") << name;
  }
}

TEST_P(FileServices, CreatedFilesGetTheirNameInCapitals) {
  files.openFile("n1.out", 1, FileMode::write);
  files.writeLine(1, "reply");
  files.closeAllFiles();
  ASSERT_TRUE(disk->exists("N1.OUT"));
  EXPECT_EQ(disk->read("N1.OUT"), "reply\r\n");

  // Empty, in a directory, named absolutely in lower case.
  std::string name = disk->absoluteName("dir\\new.txt");
  if (name.empty()) GTEST_SKIP() << "the current directory has no DOS name";
  name[0] = 'c';
  disk->makeDirectory("DIR");
  files.openFile(name, 1, FileMode::write);
  files.closeAllFiles();
  ASSERT_TRUE(disk->exists("DIR/NEW.TXT"));
  EXPECT_EQ(disk->read("DIR/NEW.TXT"), "");
  EXPECT_EQ(files.findFile("DIR\\NEW.TXT"), "NEW.TXT");
}

// Someone else makes the file between the create and the close: the contents go into theirs,
// over it in write mode and at its end in append mode.
TEST_P(FileServices, NewContentsGoIntoAFileMadeMeanwhile) {
  files.openFile("RACE.LIN", 1, FileMode::write);
  files.writeLine(1, "12");
  disk->write("RACE.LIN", "999999\r\n");  // another run was quicker
  files.closeAllFiles();
  EXPECT_EQ(disk->read("RACE.LIN"), "12\r\n");

  files.openFile("E.LOG", 6, FileMode::append);
  files.writeLine(6, "MINE");
  disk->write("E.LOG", "THEIRS\r\n");
  files.closeAllFiles();
  EXPECT_EQ(disk->read("E.LOG"), "THEIRS\r\nMINE\r\n");
}

// ---- Appending -------------------------------------------------------------------------------

// Written at a 1Ah in the last 128 bytes, not at the end; bytes behind the mark that the new
// line does not reach stay. A 1Ah before them is data.
TEST_P(FileServices, AppendWritesAtAnEndMarkInTheLastBytesOnly) {
  struct Case {
    std::string before;
    const char* line;
    std::string after;
  };
  std::vector<Case> cases = {
      {"A\r\nZ\r\n\x1A", "NEW", "A\r\nZ\r\nNEW\r\n"},
      {"A\r\n\x1A"
       "0123456789",
       "N", "A\r\nN\r\n23456789"},
      {"A\r\nZ\r\n\x1A"
       "TAIL-BYTES",
       "N", "A\r\nZ\r\nN\r\nIL-BYTES"},
  };
  // A 200-byte file with one 1Ah: the last 128 bytes start at offset 72.
  for (const std::size_t mark :
       {std::size_t{10}, std::size_t{71}, std::size_t{72}, std::size_t{199}}) {
    std::string data(200, 'd');
    data[mark] = '\x1A';
    const std::string after = mark < 72 ? data + "NEW\r\n"
                                        : data.substr(0, mark) + "NEW\r\n" +
                                              (mark + 5 < 200 ? data.substr(mark + 5) : "");
    cases.push_back({data, "NEW", after});
  }
  for (const Case& c : cases) {
    disk->write("E.LOG", c.before);
    files.openFile("E.LOG", 6, FileMode::append);
    files.writeLine(6, c.line);
    files.closeAllFiles();
    EXPECT_EQ(disk->read("E.LOG"), c.after) << c.before;
  }
}

TEST_P(FileServices, AppendOnAMissingFileCreatesIt) {
  files.openFile("ERROR.LOG", 6, FileMode::append);
  files.writeLine(6, "one");
  files.writeLine(6, "");
  files.closeAllFiles();
  EXPECT_EQ(disk->read("ERROR.LOG"), "one\r\n\r\n");
}

TEST_P(FileServices, AppendAtTheEndFollowsAnotherWritersAppend) {
  disk->write("ERROR.LOG", "first\r\n");
  files.openFile("ERROR.LOG", 6, FileMode::append);
  files.writeLine(6, "mine");
  disk->appendElsewhere("ERROR.LOG", "other\r\n");  // another run appends its entry meanwhile
  files.closeAllFiles();
  EXPECT_EQ(disk->read("ERROR.LOG"), "first\r\nother\r\nmine\r\n");
}

// ---- Reading ---------------------------------------------------------------------------------

TEST_P(FileServices, ReadPastTheEndGives62AndReopeningStartsAfresh) {
  disk->write("R.TXT", "A\r\nB\r\n");
  files.openFile("R.TXT", 1, FileMode::read);
  EXPECT_EQ(files.readLine(1), "A");
  EXPECT_FALSE(files.atEnd(1));
  EXPECT_EQ(files.readLine(1), "B");
  EXPECT_TRUE(files.atEnd(1));
  EXPECT_EQ(errorOf([&] { files.readLine(1); }), 62);
  EXPECT_TRUE(files.atEnd(1));
  files.closeAllFiles();
  files.openFile("R.TXT", 1, FileMode::read);
  EXPECT_EQ(files.readLine(1), "A");
  files.closeAllFiles();
}

// Two files read in turn (a read-ahead block goes from one to the other): each goes on where
// it was.
TEST_P(FileServices, TwoFilesReadInTurn) {
  const auto line = [](std::string prefix, int i) { return prefix.append(std::to_string(i)); };
  std::string a;
  std::string b;
  for (int i = 0; i < 3000; ++i) {
    a.append(line("A", i)).append("\r\n");
    b.append(line("line B", i)).append("\r\n");
  }
  disk->write("A.TXT", a);
  disk->write("B.TXT", b);
  files.openFile("A.TXT", 1, FileMode::read);
  files.openFile("B.TXT", 2, FileMode::read);
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(files.readLine(1), line("A", i));
    ASSERT_EQ(files.readLine(2), line("line B", i));
  }
  EXPECT_TRUE(files.atEnd(1));
  EXPECT_TRUE(files.atEnd(2));
  files.closeAllFiles();
}

// A read-ahead block may be sized by the file at its open: files around the block sizes read
// whole, and a file that grows after its open is read to its new end.
TEST_P(FileServices, FilesOfEverySizeAroundTheBlocksReadWhole) {
  const auto fileOf = [](std::size_t bytes) {  // lines ending in CR LF, exactly `bytes` long
    std::string text;
    for (int i = 0; text.size() + 16 < bytes; ++i)
      text.append(1, 'L').append(std::to_string(i)).append("\r\n");
    text.append(bytes - text.size() - 2, 'x');
    return text + "\r\n";
  };
  const auto readRest = [&] {
    std::string all;
    while (!files.atEnd(1))
      all += files.readLine(1) + "\r\n";
    files.closeAllFiles();
    return all;
  };
  for (const std::size_t size : {2u, 511u, 512u, 513u, 4097u, 65535u, 65536u, 65537u, 200001u}) {
    const std::string text = fileOf(size);
    disk->write("S.TXT", text);
    files.openFile("S.TXT", 1, FileMode::read);
    EXPECT_EQ(readRest(), text) << size << " bytes";
  }

  disk->write("GROWS.TXT", "first\r\n");
  files.openFile("GROWS.TXT", 1, FileMode::read);
  const std::string more = fileOf(100000);
  disk->write("GROWS.TXT", "first\r\n" + more);
  EXPECT_EQ(files.readLine(1), "first");
  EXPECT_EQ(readRest(), more);

  // A call that asks for more than a block of the file's size holds gets all of it.
  const std::string name = disk->absoluteName("GROWS.TXT");
  if (name.empty()) return;
  disk->write("GROWS.TXT", "first\r\n");
  platform::DosFileServices& dos = disk->dos();
  const platform::Answer opened = dos.open(name, platform::Access::read);
  ASSERT_TRUE(opened.ok());
  const auto handle = static_cast<platform::Handle>(opened.value);
  disk->write("GROWS.TXT", "first\r\n" + more);
  std::string got(8000, '\0');
  EXPECT_EQ(dos.read(handle, reinterpret_cast<std::uint8_t*>(got.data()), 8000).value, 8000u);
  EXPECT_EQ(got, ("first\r\n" + more).substr(0, 8000));
  dos.close(handle);
}

// ---- Read-only files and refused names -------------------------------------------------------

TEST_P(FileServices, ReadOnlyFileRefusesWritingAndDeletion) {
  disk->write("RO.TXT", "kept\r\n");
  disk->makeReadOnly("RO.TXT");
  EXPECT_EQ(openError("RO.TXT", FileMode::read), 0);
  EXPECT_EQ(openError("RO.TXT", FileMode::write), 75);
  EXPECT_EQ(openError("RO.TXT", FileMode::append), 75);
  EXPECT_EQ(files.findFile("RO.TXT"), "RO.TXT");
  EXPECT_EQ(errorOf([&] { files.deleteFile("RO.TXT"); }), 75);
  EXPECT_EQ(disk->read("RO.TXT"), "kept\r\n");
}

// A directory is no file: refused in every mode, and the search that a deletion makes does
// not find it.
TEST_P(FileServices, DirectoryIsRefusedInEveryModeAndNotFound) {
  disk->makeDirectory("SUB");
  for (FileMode mode : kModes) {
    EXPECT_EQ(openError("SUB", mode), 75) << modeName(mode);
  }
  EXPECT_EQ(files.findFile("SUB"), "");
  EXPECT_EQ(errorOf([&] { files.deleteFile("SUB"); }), 53);
  EXPECT_TRUE(disk->exists("SUB"));
}

TEST_P(FileServices, MissingDirectoryGives76) {
  for (FileMode mode : kModes) {
    EXPECT_EQ(openError("NODIR\\A.TXT", mode), 76) << modeName(mode);
  }
  disk->write("PLAIN.TXT", "");
  EXPECT_EQ(openError("PLAIN.TXT\\A.TXT", FileMode::read), 76) << "a file used as a directory";
  EXPECT_EQ(files.findFile("NODIR\\A.TXT"), "");
  EXPECT_EQ(errorOf([&] { files.deleteFile("NODIR\\A.TXT"); }), 53);
  EXPECT_FALSE(disk->exists("NODIR"));
}

TEST_P(FileServices, PatternsAreRefused) {
  // A host whose names cannot hold "*" has no such file: the names are refused all the same.
  bool stored = true;
  try {
    disk->write("A*B", "");
  } catch (const std::runtime_error&) {
    stored = false;
  }
  for (const char* name : {"A*B", "A?B", "*.*"}) {
    for (FileMode mode : kModes) {
      EXPECT_EQ(openError(name, mode), 64) << name << ", " << modeName(mode);
    }
    EXPECT_EQ(files.findFile(name), "") << name;
    EXPECT_EQ(errorOf([&] { files.deleteFile(name); }), 53) << name;
  }
  if (stored) {
    EXPECT_TRUE(disk->exists("A*B"));
  }
}

// ---- A new file on the host's disk -----------------------------------------------------------

// One closed without a write is found again by the name it was made under (the file layer
// reopens a file it made under that name), and gets its name, empty, when the file services
// end.
TEST(NewFileOnTheHost, ClosedUnwrittenIsFoundAgainAndNamedAtTheEnd) {
  testing::HostTempDir dir;
  const std::string name = dir.dosName("NEW.TXT");
  if (name.empty()) GTEST_SKIP() << "the temporary directory has no DOS name: " << dir.path();
  {
    testing::HostDos dos;
    const platform::Answer unnamed = dos.backEnd.createUnnamed(dir.path().string());
    if (unnamed.error == platform::kNotSupported) {
      GTEST_SKIP() << "the file system has no unnamed files";
    }
    ASSERT_TRUE(unnamed.ok());
    dos.backEnd.discard(static_cast<platform::Handle>(unnamed.value));

    const platform::Answer made = dos.rules.create(name);
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE(dos.rules.close(static_cast<platform::Handle>(made.value)).ok());
    const platform::Answer again = dos.rules.open(name, platform::Access::readWrite);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value, made.value) << "not the new file";
    ASSERT_TRUE(dos.rules.close(static_cast<platform::Handle>(again.value)).ok());
    EXPECT_FALSE(dir.exists("NEW.TXT"));
  }
  ASSERT_TRUE(dir.exists("NEW.TXT"));
  EXPECT_EQ(dir.read("NEW.TXT"), "");
}

// A rewrite goes over the old bytes in place and then cuts the file: the same file all along,
// and at every step a reader's first line is the old number or the new one, whole. (Runs take
// turns for the position file, so no two of them write it at once.)
TEST(RewrittenOnTheHost, EveryReaderMeetsTheOldOrTheNewNumberFirst) {
  testing::HostTempDir dir;
  const std::string name = dir.dosName("P.LIN");
  if (name.empty()) GTEST_SKIP() << "the temporary directory has no DOS name: " << dir.path();
  struct Case {
    const char* before;
    const char* after;
  };
  for (const Case& c : {Case{"12344\r\n", "1\r\n"}, Case{"9\r\n", "10\r\n"}}) {
    SCOPED_TRACE(c.before);
    dir.write("P.LIN", c.before);
    const auto identity = std::filesystem::status(dir.path() / "P.LIN");
    const auto firstLine = [&] {
      const std::string now = dir.read("P.LIN");
      return now.substr(0, now.find('\r'));
    };
    const std::string old = std::string(c.before).substr(0, std::string(c.before).find('\r'));
    const std::string fresh = std::string(c.after).substr(0, std::string(c.after).find('\r'));
    testing::HostDos run;
    const platform::Answer opened = run.rules.open(name, platform::Access::write);
    ASSERT_TRUE(opened.ok());
    const auto handle = static_cast<platform::Handle>(opened.value);
    EXPECT_EQ(firstLine(), old);
    const auto count = static_cast<std::uint16_t>(std::char_traits<char>::length(c.after));
    EXPECT_EQ(run.rules.write(handle, reinterpret_cast<const std::uint8_t*>(c.after), count).value,
              count);
    EXPECT_EQ(firstLine(), fresh) << "written over the old bytes";
    EXPECT_TRUE(run.rules.write(handle, nullptr, 0).ok());  // the cut at the close
    EXPECT_TRUE(run.rules.close(handle).ok());
    EXPECT_EQ(dir.read("P.LIN"), c.after);
    EXPECT_EQ(std::filesystem::status(dir.path() / "P.LIN").permissions(), identity.permissions());
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"P.LIN"});
}

}  // namespace
}  // namespace quipdex
