// The file layer on the in-memory disk: the open table, buffered writing, the end of the
// data, the existence test and deletion, and every drive fault on each kind of call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "files/file_layer.h"
#include "platform/fake/fake_platform.h"
#include "support/error_of.h"

namespace quipdex {
namespace {

using platform::Access;
using platform::DosFileRules;
using platform::FakeFileSystem;
using Call = platform::FakeFileSystem::Call;

using quipdex::testing::errorOf;

class FileLayerOnFake : public ::testing::Test {
 protected:
  FakeFileSystem disk;
  DosFileRules dos{disk};
  FileLayer files{dos};
};

// ---- Opening -------------------------------------------------------------------------------

constexpr int kOpened = 0;
constexpr const char* kExisting = "C:\\DIR\\FILE.TXT";
constexpr const char* kMissing = "C:\\DIR\\NEW.TXT";

struct OpenCase {
  const char* situation;
  std::function<void(FakeFileSystem&)> arrange;
  const char* name;
  int number;
  int read, write, append;  // error number, or kOpened
};

void noChange(FakeFileSystem&) {}

void driveFault(FakeFileSystem& disk, std::uint16_t fault) {
  disk.driveFaults[2] = fault;
}

const OpenCase kOpenCases[] = {
    {"existing file", noChange, kExisting, 1, kOpened, kOpened, kOpened},
    {"number 255", noChange, kExisting, 255, kOpened, kOpened, kOpened},
    {"number 0", noChange, kExisting, 0, 52, 52, 52},
    {"number 256", noChange, kExisting, 256, 52, 52, 52},
    {"number -1", noChange, kExisting, -1, 52, 52, 52},
    {"empty name", noChange, "", 1, 52, 52, 52},
    {"name with *", noChange, "C:\\DIR\\F*.TXT", 1, 64, 64, 64},
    {"name with ?", noChange, "C:\\DIR\\FIL?.TXT", 1, 64, 64, 64},
    {"drive that does not exist", noChange, "Q:\\FILE.TXT", 1, 68, 68, 68},
    {"missing file", noChange, kMissing, 1, 53, kOpened, kOpened},
    {"missing directory", noChange, "C:\\NODIR\\FILE.TXT", 1, 76, 76, 76},
    {"no handle left", [](FakeFileSystem& d) { d.handleLimit = 0; }, kExisting, 1, 67, 67, 67},
    {"no handle left, missing file", [](FakeFileSystem& d) { d.handleLimit = 0; }, kMissing, 1, 67,
     67, 67},
    {"sharing violation", [](FakeFileSystem& d) { d.denials["C:\\DIR\\FILE.TXT"] = 0x20; },
     kExisting, 1, 70, 70, 70},
    {"lock violation", [](FakeFileSystem& d) { d.denials["C:\\DIR\\FILE.TXT"] = 0x21; }, kExisting,
     1, 70, 70, 70},
    {"other denial", [](FakeFileSystem& d) { d.denials["C:\\DIR\\FILE.TXT"] = 0x05; }, kExisting, 1,
     75, 75, 75},
    {"directory", noChange, "C:\\DIR", 1, 75, 75, 75},
    {"read-only file",
     [](FakeFileSystem& d) { d.setAttributes(kExisting, FakeFileSystem::kReadOnly); }, kExisting, 1,
     kOpened, 75, 75},
    {"read-write denied, write-only allowed: closed again",
     [](FakeFileSystem& d) { d.refuseOpen(kExisting, Access::readWrite, 0x05, 0x05); }, kExisting,
     1, kOpened, kOpened, 75},
    {"read-write denied, write-only locked",
     [](FakeFileSystem& d) {
       d.refuseOpen(kExisting, Access::readWrite, 0x05, 0x05);
       d.refuseOpen(kExisting, Access::write, 0x05, 0x21);
     },
     kExisting, 1, kOpened, 70, 70},
    {"read-write denied, write-only shared away",
     [](FakeFileSystem& d) {
       d.refuseOpen(kExisting, Access::readWrite, 0x05, 0x05);
       d.refuseOpen(kExisting, Access::write, 0x05, 0x20);
     },
     kExisting, 1, kOpened, 70, 70},
    {"read-write denied, write-only not ready",
     [](FakeFileSystem& d) {
       d.refuseOpen(kExisting, Access::readWrite, 0x05, 0x05);
       d.refuseOpen(kExisting, Access::write, platform::kFailedOnDriveFault,
                    platform::kDriveNotReady);
     },
     kExisting, 1, kOpened, 71, 71},
    {"any other answer",
     [](FakeFileSystem& d) {
       for (Access a : {Access::read, Access::write, Access::readWrite}) {
         d.refuseOpen(kExisting, a, 0x0C, 0x0C);
       }
     },
     kExisting, 1, 53, 67, 75},
    {"create in a full directory", [](FakeFileSystem& d) { d.directoryLimit = 1; }, kMissing, 1, 53,
     67, 67},
    {"create denied",
     [](FakeFileSystem& d) { d.fail(Call::createUnnamed, platform::kAccessDenied, 0x05); },
     kMissing, 1, 53, 75, 75},
    {"create denied by sharing",
     [](FakeFileSystem& d) { d.fail(Call::createUnnamed, platform::kAccessDenied, 0x20); },
     kMissing, 1, 53, 75, 75},
    {"write-protected disk", [](FakeFileSystem& d) { driveFault(d, platform::kWriteProtected); },
     kExisting, 1, 70, 70, 70},
    {"unit unknown", [](FakeFileSystem& d) { driveFault(d, platform::kUnknownUnit); }, kExisting, 1,
     68, 68, 68},
    {"drive not ready", [](FakeFileSystem& d) { driveFault(d, platform::kDriveNotReady); },
     kExisting, 1, 71, 71, 71},
    {"unknown media", [](FakeFileSystem& d) { driveFault(d, platform::kUnknownMedia); }, kExisting,
     1, 72, 72, 72},
    {"general failure", [](FakeFileSystem& d) { driveFault(d, platform::kGeneralFailure); },
     kExisting, 1, 57, 57, 57},
    {"drive fault on create", [](FakeFileSystem& d) { driveFault(d, platform::kDriveNotReady); },
     kMissing, 1, 71, 71, 71},
};

TEST(OpenTable, EachAnswerAndModeGivesItsErrorNumber) {
  for (const OpenCase& c : kOpenCases) {
    for (FileMode mode : {FileMode::read, FileMode::write, FileMode::append}) {
      const int expected = mode == FileMode::read    ? c.read
                           : mode == FileMode::write ? c.write
                                                     : c.append;
      SCOPED_TRACE(::testing::Message() << c.situation << ", mode " << static_cast<int>(mode));
      FakeFileSystem disk;
      disk.addDirectory("C:\\DIR");
      disk.addFile(kExisting, "OLD\r\n");
      c.arrange(disk);
      {
        DosFileRules dos(disk);
        FileLayer files(dos);
        EXPECT_EQ(errorOf([&] { files.openFile(c.name, c.number, mode); }), expected);
        if (expected == kOpened) {
          EXPECT_EQ(disk.openHandles(), 1u);
          // The number is in use now, under the mode asked for.
          EXPECT_EQ(errorOf([&] { files.atEnd(c.number); }), mode == FileMode::read ? 0 : 54);
          EXPECT_EQ(errorOf([&] { files.closeAllFiles(); }), 0);
        } else if (c.number >= 1 && c.number <= 255) {
          // A failed open leaves the number free.
          EXPECT_EQ(errorOf([&] { files.atEnd(c.number); }), 52);
        }
      }  // a new file closed unwritten gets its name as the run's services end
      EXPECT_EQ(disk.openHandles(), 0u) << "a handle was left open";
      if (expected == kOpened && mode != FileMode::read) {
        EXPECT_TRUE(disk.exists(c.name));
      }
    }
  }
}

TEST_F(FileLayerOnFake, SameNumberTwiceIsRefused) {
  disk.addFile("C:\\A.TXT", "A\r\n");
  disk.addFile("C:\\B.TXT", "B\r\n");
  files.openFile("A.TXT", 3, FileMode::read);
  for (FileMode mode : {FileMode::read, FileMode::write, FileMode::append}) {
    EXPECT_EQ(errorOf([&] { files.openFile("B.TXT", 3, mode); }), 55);
  }
  EXPECT_EQ(files.readLine(3), "A");  // the first open is untouched
  files.closeAllFiles();
  EXPECT_EQ(disk.openHandles(), 0u);
}

TEST_F(FileLayerOnFake, SameFileTwiceOnlyReadBesideRead) {
  const FileMode modes[] = {FileMode::read, FileMode::write, FileMode::append};
  disk.addDirectory("C:\\sub");
  disk.directories[2] = "sub";  // the current directory has its host spelling
  for (FileMode first : modes) {
    for (FileMode second : modes) {
      SCOPED_TRACE(::testing::Message() << "first " << static_cast<int>(first) << ", second "
                                        << static_cast<int>(second));
      disk.addFile("C:\\SUB\\Q.TXT", "Q\r\n");
      files.openFile("C:\\SUB\\Q.TXT", 1, first);
      // The same file under another spelling: relative, lower case, with a dropped ".".
      const int expected = first == FileMode::read && second == FileMode::read ? 0 : 55;
      EXPECT_EQ(errorOf([&] { files.openFile("./q.txt", 2, second); }), expected);
      EXPECT_EQ(errorOf([&] { files.openFile("C:/SUB/Q.TXT", 3, second); }), expected);
      files.closeAllFiles();
      EXPECT_EQ(disk.openHandles(), 0u);
    }
  }
}

// ---- Writing -------------------------------------------------------------------------------

TEST_F(FileLayerOnFake, BufferGoesToDiskOnlyWhenFullAndAtClose) {
  const std::string line(98, 'x');  // 100 bytes with CR LF
  files.openFile("W.TXT", 1, FileMode::write);
  for (int i = 0; i < 5; ++i)
    files.writeLine(1, line);
  EXPECT_TRUE(disk.writeSizes.empty()) << "nothing goes to disk at a line end";
  files.writeLine(1, line);
  EXPECT_EQ(disk.writeSizes, (std::vector<std::size_t>{512}));
  files.writeLine(1, std::string(2000, 'y'));
  EXPECT_EQ(disk.writeSizes, (std::vector<std::size_t>{512, 512, 512, 512, 512}));
  files.closeAllFiles();
  // The rest; the cut at the written length reaches no host, as the new file ends there.
  EXPECT_EQ(disk.writeSizes, (std::vector<std::size_t>{512, 512, 512, 512, 512, 42}));
  std::string expected;
  for (int i = 0; i < 6; ++i)
    expected += line + "\r\n";
  expected += std::string(2000, 'y') + "\r\n";
  EXPECT_EQ(disk.contents("C:\\W.TXT"), expected);
}

TEST_F(FileLayerOnFake, ExactlyFullBufferAndEmptyLine) {
  files.openFile("W.TXT", 1, FileMode::write);
  files.writeLine(1, std::string(510, 'z'));
  EXPECT_EQ(disk.writeSizes, (std::vector<std::size_t>{512}));
  files.writeLine(1, "");
  files.closeAllFiles();
  EXPECT_EQ(disk.writeSizes, (std::vector<std::size_t>{512, 2}));
  EXPECT_EQ(disk.contents("C:\\W.TXT"), std::string(510, 'z') + "\r\n\r\n");
}

// A file opened for writing is written in place: over a file that does not grow, a full disk
// takes every byte.
TEST_F(FileLayerOnFake, FullDiskStillRewritesInPlaceAFileThatDoesNotGrow) {
  disk.addFile("C:\\P.LIN", "12\r\n");
  disk.diskFree = 0;
  files.openFile("P.LIN", 1, FileMode::write);
  files.writeLine(1, "13");
  EXPECT_EQ(errorOf([&] { files.closeAllFiles(); }), 0);
  EXPECT_EQ(disk.contents("C:\\P.LIN"), "13\r\n");
}

// A short transfer in write mode in place: the file ends with what the disk took, as if the
// old contents had been cut first; when it took nothing the old contents stay whole. Never
// empty.
TEST_F(FileLayerOnFake, ShortTransferInPlaceGives61) {
  struct Case {
    std::string old;
    std::size_t free;
    std::string left;
    std::vector<std::size_t> writes;
  };
  const Case cases[] = {
      // Two bytes more: the file ends at the written length, so the host needs no cut.
      {"OLD CONTENTS\r\n", 2, "NEW CONTENTS, LO", {22}},
      {"OLD\r\n", 0, "NEW C", {22}},
      {"", 0, "", {22}},  // took nothing: no cut
      // Over a longer file nothing needs room: no failure, and the host cuts at the close.
      {"OLD, AND LONGER THAN THE NEW ONE\r\n", 0, "NEW CONTENTS, LONGER\r\n", {22, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old);
    disk.addFile("C:\\P.LIN", c.old);
    disk.diskFree = c.free;
    disk.writeSizes.clear();
    files.openFile("P.LIN", 1, FileMode::write);
    files.writeLine(1, "NEW CONTENTS, LONGER");
    const int error = errorOf([&] { files.closeAllFiles(); });
    EXPECT_EQ(disk.openHandles(), 0u);
    EXPECT_EQ(errorOf([&] { files.writeLine(1, "more"); }), 52) << "the record is gone";
    EXPECT_EQ(disk.contents("C:\\P.LIN"), c.left);
    EXPECT_EQ(disk.writeSizes, c.writes);
    EXPECT_EQ(error, c.left == "NEW CONTENTS, LONGER\r\n" ? 0 : 61);
  }
}

// A later transfer in place that fails, after earlier ones went over the old bytes: the file
// ends with what went, as if the old contents had been cut first; none of them stays behind.
TEST_F(FileLayerOnFake, LaterTransferThatFailsInPlaceEndsTheFileWithWhatWent) {
  struct Case {
    const char* what;
    std::uint16_t error;
    std::uint16_t extended;
    int number;
  };
  const Case cases[] = {
      {"a drive fault", platform::kFailedOnDriveFault, platform::kGeneralFailure, 57},
      {"a lock of another process", platform::kAccessDenied, platform::kLockViolation, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disk.addFile("C:\\P.LIN", std::string(2000, 'o'));
    files.openFile("P.LIN", 1, FileMode::write);
    files.writeLine(1, std::string(700, 'n'));  // 512 bytes go at once, the rest at the close
    disk.fail(Call::write, c.error, c.extended, 1);
    EXPECT_EQ(errorOf([&] { files.closeAllFiles(); }), c.number);
    EXPECT_EQ(disk.openHandles(), 0u);
    EXPECT_EQ(disk.contents("C:\\P.LIN"), std::string(512, 'n'));
    disk.faults.clear();
  }
}

TEST_F(FileLayerOnFake, ShortTransferOfAFullBufferGives61InWriteLine) {
  disk.addFile("C:\\P.LIN", std::string(600, 'o'));
  disk.diskFree = 0;
  files.openFile("P.LIN", 1, FileMode::write);
  files.writeLine(1, std::string(510, 'a'));  // fits over the old bytes
  EXPECT_EQ(errorOf([&] { files.writeLine(1, std::string(600, 'b')); }), 61);
  EXPECT_EQ(disk.openHandles(), 0u);
  const std::string data = disk.contents("C:\\P.LIN");
  EXPECT_EQ(data.size(), 600u);
  EXPECT_EQ(data.substr(0, 510), std::string(510, 'a'));
  EXPECT_EQ(data.substr(512), std::string(88, 'b'));
}

TEST_F(FileLayerOnFake, ShortTransferInAppendMode) {
  disk.addFile("C:\\ERROR.LOG", "OLD\r\n");
  disk.diskFree = 3;
  files.openFile("ERROR.LOG", 6, FileMode::append);
  files.writeLine(6, "ENTRY");
  EXPECT_EQ(errorOf([&] { files.closeAllFiles(); }), 61);
  EXPECT_EQ(disk.openHandles(), 0u);
  EXPECT_EQ(disk.contents("C:\\ERROR.LOG"), "OLD\r\nENT");
}

// Closing a written file can fail too (its name may be given only then): the failure is
// raised like a refused write, after the record is gone; a read-mode close never fails.
TEST_F(FileLayerOnFake, FailedCloseOfAWrittenFile) {
  struct Case {
    std::uint16_t error;
    std::uint16_t extended;
    int number;
  };
  const Case cases[] = {
      {platform::kAccessDenied, platform::kCannotMakeEntry, 67},  // a full directory
      {platform::kAccessDenied, platform::kLockViolation, 70},
      {platform::kAccessDenied, platform::kAccessDenied, 75},
      {platform::kFailedOnDriveFault, platform::kDriveNotReady, 71},
  };
  disk.addFile("C:\\Q.TXT", "A\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    disk.faults = {{Call::nameFile, 0, c.error, c.extended}};
    for (const FileMode mode : {FileMode::write, FileMode::append}) {
      files.openFile("OUT.TXT", 1, mode);
      files.writeLine(1, "X");
      EXPECT_EQ(errorOf([&] { files.closeAllFiles(); }), c.number);
      EXPECT_EQ(disk.openHandles(), 0u);
      EXPECT_EQ(errorOf([&] { files.closeAllFiles(); }), 0) << "nothing is left open";
    }
    files.openFile("Q.TXT", 1, FileMode::read);
    EXPECT_EQ(errorOf([&] { files.closeAllFiles(); }), 0);
  }
}

TEST_F(FileLayerOnFake, DriveFaultOnTransferClosesAndKeepsTheOldContents) {
  disk.addFile("C:\\P.LIN", "OLD\r\n");
  files.openFile("P.LIN", 1, FileMode::write);
  files.writeLine(1, "NEW");
  disk.driveFaults[2] = platform::kWriteProtected;
  EXPECT_EQ(errorOf([&] { files.closeAllFiles(); }), 70);
  EXPECT_EQ(disk.openHandles(), 0u);
  disk.driveFaults.clear();
  EXPECT_EQ(disk.contents("C:\\P.LIN"), "OLD\r\n");
}

// ---- Appending -----------------------------------------------------------------------------

TEST_F(FileLayerOnFake, AppendAtTheEndLandsWholeInOneWrite) {
  disk.addFile("C:\\ERROR.LOG", "OLD\r\n");
  files.openFile("ERROR.LOG", 6, FileMode::append);
  for (const char* line : {"one", "two", "three", "four"})
    files.writeLine(6, line);
  // Another process appends meanwhile: the entry still lands after it, whole.
  disk.addFile("C:\\ERROR.LOG", "OLD\r\nOTHER\r\n");
  files.closeAllFiles();
  EXPECT_EQ(disk.writeSizes, (std::vector<std::size_t>{23}));
  EXPECT_EQ(disk.contents("C:\\ERROR.LOG"), "OLD\r\nOTHER\r\none\r\ntwo\r\nthree\r\nfour\r\n");
}

TEST(AppendPosition, FaultWhileFindingItClosesTheFile) {
  struct Case {
    const char* what;
    bool failSeek;
    std::uint16_t error;
    std::uint16_t extended;
    int expected;
  };
  const Case cases[] = {
      {"read, drive not ready", false, platform::kFailedOnDriveFault, platform::kDriveNotReady, 71},
      {"read, refused", false, platform::kAccessDenied, platform::kAccessDenied, 75},
      {"seek, general failure", true, platform::kFailedOnDriveFault, platform::kGeneralFailure, 57},
  };
  for (const Case& c : cases) {
    FakeFileSystem disk;
    disk.addFile("C:\\LOG.TXT", "data\r\n");
    disk.fail(c.failSeek ? Call::seek : Call::read, c.error, c.extended);
    DosFileRules dos(disk);
    FileLayer files(dos);
    EXPECT_EQ(errorOf([&] { files.openFile("LOG.TXT", 1, FileMode::append); }), c.expected)
        << c.what;
    EXPECT_EQ(disk.openHandles(), 0u) << c.what;
    EXPECT_EQ(errorOf([&] { files.writeLine(1, "x"); }), 52) << c.what;
  }
}

// ---- Wrong numbers and modes ---------------------------------------------------------------

TEST_F(FileLayerOnFake, CallsOnWrongNumbersAndModes) {
  disk.addFile("C:\\R.TXT", "R\r\n");
  files.openFile("R.TXT", 1, FileMode::read);
  files.openFile("W.TXT", 2, FileMode::write);
  files.openFile("A.TXT", 3, FileMode::append);
  std::string held;
  struct Call {
    const char* what;
    std::function<void()> call;
    int expected;
  };
  const Call calls[] = {
      {"readLine, not open", [&] { files.readLine(4); }, 52},
      {"readLine, number 0", [&] { files.readLine(0); }, 52},
      {"readLine, number 256", [&] { files.readLine(256); }, 52},
      {"readLine, write mode", [&] { files.readLine(2); }, 62},
      {"readLine, append mode", [&] { files.readLine(3); }, 62},
      {"readLines, write mode", [&] { files.readLines(2, 5, held); }, 62},
      {"readLines, not open", [&] { files.readLines(4, 5, held); }, 52},
      {"atEnd, not open", [&] { files.atEnd(4); }, 52},
      {"atEnd, number 0", [&] { files.atEnd(0); }, 52},
      {"atEnd, write mode", [&] { files.atEnd(2); }, 54},
      {"atEnd, append mode", [&] { files.atEnd(3); }, 54},
      {"writeLine, not open", [&] { files.writeLine(4, "x"); }, 52},
      {"writeLine, number 256", [&] { files.writeLine(256, "x"); }, 52},
      {"writeLine, read mode", [&] { files.writeLine(1, "x"); }, 54},
  };
  for (const Call& c : calls)
    EXPECT_EQ(errorOf(c.call), c.expected) << c.what;
  // None of it disturbed the open files.
  EXPECT_EQ(files.readLine(1), "R");
  files.closeAllFiles();
  EXPECT_EQ(disk.contents("C:\\W.TXT"), "");
  EXPECT_EQ(errorOf([&] { files.closeAllFiles(); }), 0) << "nothing open: no effect";
  // Only the new append-mode file, closed unwritten, waits for its name.
  EXPECT_EQ(disk.openHandles(), 1u);
  EXPECT_FALSE(disk.exists("C:\\A.TXT"));
}

// ---- Drive faults on reading, writing and deleting -----------------------------------------

struct FaultCase {
  std::uint16_t fault;
  int number;
};

const FaultCase kFaults[] = {
    {platform::kWriteProtected, 70}, {platform::kUnknownUnit, 68},
    {platform::kDriveNotReady, 71},  {platform::kUnknownMedia, 72},
    {platform::kGeneralFailure, 57}, {0x1C, 57},  // any other fault: general
};

TEST(DriveFaults, EachFaultOnReadWriteAndDelete) {
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(::testing::Message() << "fault " << c.fault);
    FakeFileSystem disk;
    disk.addFile("C:\\R.TXT", "line\r\n");
    DosFileRules dos(disk);
    FileLayer files(dos);

    files.openFile("R.TXT", 1, FileMode::read);
    disk.driveFaults[2] = c.fault;
    EXPECT_EQ(errorOf([&] { files.readLine(1); }), c.number) << "readLine";
    EXPECT_EQ(errorOf([&] { files.atEnd(1); }), c.number) << "atEnd";
    std::string held;
    EXPECT_EQ(errorOf([&] { files.readLines(1, 3, held); }), c.number) << "readLines";
    EXPECT_EQ(errorOf([&] { files.closeAllFiles(); }), 0) << "a read fault leaves it open";
    disk.driveFaults.clear();

    for (FileMode mode : {FileMode::write, FileMode::append}) {
      files.openFile("R.TXT", 1, mode);
      disk.driveFaults[2] = c.fault;
      files.writeLine(1, "new");
      EXPECT_EQ(errorOf([&] { files.closeAllFiles(); }), c.number) << "close";
      EXPECT_EQ(disk.openHandles(), 0u);
      EXPECT_EQ(errorOf([&] { files.writeLine(1, "x"); }), 52) << "closed before the raise";
      disk.driveFaults.clear();
      EXPECT_EQ(disk.contents("C:\\R.TXT"), "line\r\n");
    }

    files.openFile("R.TXT", 1, FileMode::write);
    disk.driveFaults[2] = c.fault;
    EXPECT_EQ(errorOf([&] { files.writeLine(1, std::string(600, 'w')); }), c.number) << "writeLine";
    EXPECT_EQ(disk.openHandles(), 0u);
    EXPECT_EQ(errorOf([&] { files.deleteFile("R.TXT"); }), c.number) << "deleteFile";
    EXPECT_EQ(errorOf([&] { files.findFile("R.TXT"); }), c.number) << "findFile";
    disk.driveFaults.clear();
    EXPECT_TRUE(disk.exists("C:\\R.TXT"));
  }
}

// ---- Existence test and deletion -----------------------------------------------------------

TEST_F(FileLayerOnFake, FindFileSeesOnlyVisibleFilesOfExactlyThatName) {
  disk.addFile("C:\\ERROR.LOG", "");
  disk.addFile("C:\\ABC.OUT", "");
  disk.addFile("C:\\RO.TXT", "", FakeFileSystem::kReadOnly);
  disk.addFile("C:\\ARCH.TXT", "", 0x20);
  disk.addFile("C:\\HID.TXT", "", FakeFileSystem::kHidden);
  disk.addFile("C:\\SYS.TXT", "", FakeFileSystem::kSystem);
  disk.addDirectory("C:\\SUB");
  disk.addFile("C:\\SUB\\IN.TXT", "");
  struct Case {
    const char* name;
    const char* found;
  };
  const Case cases[] = {
      {"error.log", "ERROR.LOG"},
      {"C:\\ERROR.LOG", "ERROR.LOG"},
      {"RO.TXT", "RO.TXT"},
      {"ARCH.TXT", "ARCH.TXT"},
      {"sub\\in.txt", "IN.TXT"},
      {"HID.TXT", ""},
      {"SYS.TXT", ""},
      {"SUB", ""},
      {"A?C.OUT", ""},
      {"*.OUT", ""},
      {"NONE.TXT", ""},
      {"NODIR\\ERROR.LOG", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(files.findFile(c.name), c.found) << c.name;
  EXPECT_EQ(errorOf([&] { files.findFile("Q:X"); }), 68);
  EXPECT_EQ(errorOf([&] { files.findFile("A|B"); }), 64);
}

TEST_F(FileLayerOnFake, DeleteFileRefusals) {
  disk.addFile("C:\\RO.TXT", "", FakeFileSystem::kReadOnly);
  disk.addFile("C:\\HID.TXT", "", FakeFileSystem::kHidden);
  disk.addFile("C:\\ABC.OUT", "");
  disk.addFile("C:\\OPEN.TXT", "");
  disk.addDirectory("C:\\SUB");
  files.openFile("OPEN.TXT", 1, FileMode::read);
  struct Case {
    const char* name;
    int expected;
  };
  const Case cases[] = {
      {"NONE.TXT", 53},    {"A?C.OUT", 53},      {"*.*", 53},      {"HID.TXT", 53},
      {"SUB", 53},         {"NODIR\\A.TXT", 53}, {"OPEN.TXT", 55}, {"open.txt", 55},
      {"C:/OPEN.TXT", 55}, {"RO.TXT", 75},       {"Q:A.TXT", 68},  {"A+B", 64},
  };
  for (const Case& c : cases)
    EXPECT_EQ(errorOf([&] { files.deleteFile(c.name); }), c.expected) << c.name;
  for (const char* kept : {"C:\\RO.TXT", "C:\\HID.TXT", "C:\\ABC.OUT", "C:\\OPEN.TXT"}) {
    EXPECT_TRUE(disk.exists(kept)) << kept;
  }
  files.closeAllFiles();
  files.deleteFile("open.txt");
  EXPECT_FALSE(disk.exists("C:\\OPEN.TXT"));
}

TEST(CreateFailing, AnyOtherAnswerGives67InWriteAnd75InAppendMode) {
  for (FileMode mode : {FileMode::write, FileMode::append}) {
    FakeFileSystem disk;
    disk.fail(Call::createUnnamed, platform::kNoHandleLeft, platform::kNoHandleLeft);
    DosFileRules dos(disk);
    FileLayer files(dos);
    EXPECT_EQ(errorOf([&] { files.openFile("NEW.TXT", 1, mode); }),
              mode == FileMode::write ? 67 : 75);
    EXPECT_FALSE(disk.exists("C:\\NEW.TXT"));
    EXPECT_EQ(disk.openHandles(), 0u);
  }
}

// ---- Another run's hold of a moment ---------------------------------------------------------

// Another run holds a file for a moment only: a lock or a sharing violation that lasts a few
// host answers is waited out, with pauses that grow, and one that stays is given up after
// about a tenth of a second. Any other denial is no hold, and nothing waits for it.
TEST(HoldsOfOthers, AHoldOfAMomentIsWaitedOutAndOneThatStaysIsGivenUp) {
  enum class Step : std::uint8_t { read, writeNew, writeTemporary, remove };
  struct Case {
    const char* situation;
    Step step;
    Call call;
    std::uint16_t extended;
    int times;  // host answers that find the hold; 0 for a hold that stays
    int number;
  };
  using platform::kLockViolation;
  using platform::kSharingViolation;
  const Case cases[] = {
      {"a lock that three probes find", Step::read, Call::lockedByOther, 0, 3, 0},
      {"a lock that stays", Step::read, Call::lockedByOther, 0, 0, 70},
      {"a lock that the open meets twice", Step::read, Call::open, kLockViolation, 2, 0},
      {"a deny mode that stays", Step::read, Call::open, kSharingViolation, 0, 70},
      {"another denial", Step::read, Call::open, platform::kAccessDenied, 0, 75},
      {"a new file's making held twice", Step::writeNew, Call::createUnnamed, kSharingViolation, 2,
       0},
      {"a new file's naming held twice", Step::writeNew, Call::nameFile, kSharingViolation, 2, 0},
      {"a temporary's making held twice", Step::writeTemporary, Call::createTemporary,
       kSharingViolation, 2, 0},
      {"a removal held twice", Step::remove, Call::remove, kSharingViolation, 2, 0},
      {"a removal held for good", Step::remove, Call::remove, kSharingViolation, 0, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    FakeFileSystem disk;
    disk.addFile("C:\\OLD.TXT", "old\r\n");
    disk.unnamedFiles = c.step != Step::writeTemporary;
    disk.fail(c.call, platform::kAccessDenied, c.extended, c.times == 0 ? 0 : 1);
    if (c.times > 0) disk.faults.back().times = c.times;
    DosFileRules dos(disk);
    FileLayer files(dos);
    const int error = errorOf([&] {
      if (c.step == Step::remove) return files.deleteFile("OLD.TXT");
      const bool reading = c.step == Step::read;
      files.openFile(reading ? "OLD.TXT" : "NEW.TXT", 1,
                     reading ? FileMode::read : FileMode::write);
      if (!reading) files.writeLine(1, "new");
      files.closeAllFiles();
    });
    EXPECT_EQ(error, c.number);
    EXPECT_EQ(disk.openHandles(), 0u);
    if (c.number == 0 && c.step == Step::remove) {
      EXPECT_FALSE(disk.exists("C:\\OLD.TXT"));
    }
    if (c.number == 0 && c.step != Step::read && c.step != Step::remove) {
      EXPECT_EQ(disk.contents("C:\\NEW.TXT"), "new\r\n");
    }
    const std::uint64_t waited = std::accumulate(disk.pauses.begin(), disk.pauses.end(), 0ull);
    if (c.extended == platform::kAccessDenied) {
      EXPECT_TRUE(disk.pauses.empty());
    } else if (c.times > 0) {
      EXPECT_EQ(disk.pauses.size(), static_cast<std::size_t>(c.times));
    } else {
      EXPECT_GE(waited, 80'000u) << "microseconds";
      EXPECT_LE(waited, 150'000u) << "microseconds";
    }
    EXPECT_TRUE(std::is_sorted(disk.pauses.begin(), disk.pauses.end())) << "the pauses grow";
  }
}

TEST(Deletion, RemovalRefusedOtherThanForAccessGives53) {
  FakeFileSystem disk;
  disk.addFile("C:\\GONE.TXT", "");
  // Found by the search, but the removal answers otherwise.
  DosFileRules dos(disk);
  FileLayer files(dos);
  // Gone by then: another run removed it first, which is what was asked.
  disk.fail(Call::remove, platform::kFileNotFound, platform::kFileNotFound, 1);
  EXPECT_EQ(errorOf([&] { files.deleteFile("GONE.TXT"); }), 0);
  disk.fail(Call::remove, platform::kFileNotFound, platform::kFileNotFound, 1);
  EXPECT_EQ(errorOf([&] { files.deleteFileIfThere("GONE.TXT"); }), 0);
  disk.fail(Call::remove, 0x11, 0x11, 1);
  EXPECT_EQ(errorOf([&] { files.deleteFile("GONE.TXT"); }), 53);
  disk.fail(Call::remove, platform::kAccessDenied, platform::kAccessDenied, 1);
  EXPECT_EQ(errorOf([&] { files.deleteFile("GONE.TXT"); }), 75);
  disk.fail(Call::remove, platform::kFailedOnDriveFault, platform::kUnknownMedia);
  EXPECT_EQ(errorOf([&] { files.deleteFile("GONE.TXT"); }), 72);
  EXPECT_EQ(errorOf([&] { files.deleteFileIfThere("GONE.TXT"); }), 72);
  EXPECT_TRUE(disk.exists("C:\\GONE.TXT"));
}

// The stale reply's deletion: only a visible file of exactly that name goes, and one that is
// not there (or no longer, when the removal comes) is no failure.
TEST_F(FileLayerOnFake, DeleteFileIfThereTakesOnlyWhatTheSearchFinds) {
  disk.addFile("C:\\N1.OUT", "old\r\n");
  disk.addFile("C:\\HID.OUT", "", FakeFileSystem::kHidden);
  for (const char* name : {"N1.OUT", "N1.OUT", "HID.OUT", "N?.OUT", "NODIR\\N1.OUT"}) {
    EXPECT_EQ(errorOf([&] { files.deleteFileIfThere(name); }), 0) << name;
  }
  EXPECT_FALSE(disk.exists("C:\\N1.OUT"));
  EXPECT_TRUE(disk.exists("C:\\HID.OUT"));
  EXPECT_EQ(errorOf([&] { files.deleteFileIfThere("A+B.OUT"); }), 64);
}

}  // namespace
}  // namespace quipdex
