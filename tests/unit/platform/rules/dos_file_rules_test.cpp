// The rules layer over the fake host, which finds no other spelling itself: how a DOS name
// finds its host entry (its own spelling first, then any case, the first in byte order; a
// directory that may be searched but not listed), where a new file goes, and what DOS refuses
// before a host is asked to open anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_file_rules.h"
#include "platform/fake/fake_platform.h"

namespace quipdex {
namespace {

using platform::Access;
using platform::Answer;
using platform::DosFileRules;
using platform::FakeFileSystem;
using Call = FakeFileSystem::Call;

// The bytes of the file that an open of the name reaches, or the open's error code.
struct Reached {
  std::uint16_t error = 0;
  std::string bytes;
};

Reached reach(FakeFileSystem& disk, const std::string& name) {
  DosFileRules dos(disk);
  const Answer opened = dos.open(name, Access::read);
  if (!opened.ok()) return {opened.error, {}};
  const auto handle = static_cast<platform::Handle>(opened.value);
  std::uint8_t bytes[64];
  const Answer got = dos.read(handle, bytes, sizeof bytes);
  dos.close(handle);
  return {0, std::string(reinterpret_cast<const char*>(bytes), got.value)};
}

struct FindCase {
  const char* what;
  std::function<void(FakeFileSystem&)> arrange;
  const char* name;
  std::uint16_t error;  // 0: found
  const char* bytes;    // what the file found holds
};

const FindCase kFindCases[] = {
    {"its own spelling", [](FakeFileSystem& d) { d.addFile("C:\\Q.TXT", "own"); }, "C:\\Q.TXT", 0,
     "own"},
    {"another case", [](FakeFileSystem& d) { d.addFile("C:\\q.txt", "small"); }, "C:\\Q.TXT", 0,
     "small"},
    {"the first in byte order among other spellings",
     [](FakeFileSystem& d) {
       d.addFile("C:\\q.TXT", "second");
       d.addFile("C:\\Q.txt", "first");
     },
     "C:\\Q.TXT", 0, "first"},
    {"its own spelling before one earlier in byte order",
     [](FakeFileSystem& d) {
       d.addFile("C:\\Q.TXT", "capitals");
       d.addFile("C:\\q.txt", "own");
     },
     "C:\\q.txt", 0, "own"},
    {"directories in another case",
     [](FakeFileSystem& d) {
       d.addDirectory("C:\\sub");
       d.addDirectory("C:\\sub\\Deep");
       d.addFile("C:\\sub\\Deep\\q.txt", "deep");
     },
     "C:\\SUB\\DEEP\\Q.TXT", 0, "deep"},
    {"the separators \\ and /",
     [](FakeFileSystem& d) {
       d.addDirectory("C:\\SUB");
       d.addFile("C:\\SUB\\Q.TXT", "either");
     },
     "C:/SUB\\Q.TXT", 0, "either"},
    {"no such entry", [](FakeFileSystem& d) { d.addFile("C:\\Q.TXT", "q"); }, "C:\\R.TXT",
     platform::kFileNotFound, ""},
    {"no such directory", [](FakeFileSystem&) {}, "C:\\NODIR\\Q.TXT", platform::kPathNotFound, ""},
    {"a file where a directory is", [](FakeFileSystem& d) { d.addFile("C:\\SUB", "file"); },
     "C:\\SUB\\Q.TXT", platform::kPathNotFound, ""},
    {"two separators in a row", [](FakeFileSystem& d) { d.addFile("C:\\Q.TXT", "q"); },
     "C:\\\\Q.TXT", platform::kPathNotFound, ""},
    {"a directory that may be searched but not listed: its own spelling",
     [](FakeFileSystem& d) {
       d.addDirectory("C:\\SHUT");
       d.addFile("C:\\SHUT\\Q.TXT", "shut");
       d.unlisted.insert("C:/SHUT");
     },
     "C:\\SHUT\\Q.TXT", 0, "shut"},
    {"a directory that may be searched but not listed: no other spelling",
     [](FakeFileSystem& d) {
       d.addDirectory("C:\\SHUT");
       d.addFile("C:\\SHUT\\q.txt", "shut");
       d.unlisted.insert("C:/SHUT");
     },
     "C:\\SHUT\\Q.TXT", platform::kFileNotFound, ""},
};

TEST(FindingNames, EachNameFindsItsEntryOrTheRightError) {
  for (const FindCase& c : kFindCases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem disk;
    c.arrange(disk);
    const Reached reached = reach(disk, c.name);
    EXPECT_EQ(reached.error, c.error);
    EXPECT_EQ(reached.bytes, c.bytes);
  }
}

// The usual case costs the host one look before the open; a missing name a look and one
// listing of its directory; nothing at all where the name has an empty component.
TEST(FindingNames, TheHostIsAskedNoMoreThanTheNameNeeds) {
  struct Case {
    const char* name;
    std::vector<Call> calls;
  };
  const Case cases[] = {
      {"C:\\Q.TXT", {Call::look, Call::open, Call::lockedByOther, Call::close}},
      {"C:\\R.TXT", {Call::look, Call::list}},
      {"C:\\A\\\\Q.TXT", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem disk;
    disk.addFile("C:\\Q.TXT", "q");
    DosFileRules dos(disk);
    const Answer opened = dos.open(c.name, Access::read);
    if (opened.ok()) dos.close(static_cast<platform::Handle>(opened.value));
    EXPECT_EQ(disk.calls, c.calls);
  }
}

// A new file goes into the directory found in any case, under the name as prepared; until
// its close it is nowhere.
TEST(NewFiles, GoIntoTheDirectoryFoundUnderTheNameAsGiven) {
  FakeFileSystem disk;
  disk.addDirectory("C:\\sub");
  DosFileRules dos(disk);
  const Answer made = dos.create("C:\\SUB\\NEW.TXT");
  ASSERT_TRUE(made.ok());
  const auto handle = static_cast<platform::Handle>(made.value);
  EXPECT_EQ(disk.everything(), (std::map<std::string, std::string>{}));
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_EQ(dos.write(handle, bytes, 3).value, 3u);
  ASSERT_TRUE(dos.close(handle).ok());
  EXPECT_EQ(disk.everything(), (std::map<std::string, std::string>{{"C:/sub/NEW.TXT", "new"}}));
  EXPECT_EQ(dos.create("C:\\NODIR\\NEW.TXT").error, platform::kPathNotFound);
}

// What DOS refuses is refused before the host is asked to open it: a directory in every
// mode, a read-only file for writing and for its removal.
TEST(Refusals, ComeBeforeAnyOpen) {
  struct Case {
    const char* what;
    const char* name;
    Access access;
    bool removal;
  };
  const Case cases[] = {
      {"a directory, for reading", "C:\\SUB", Access::read, false},
      {"a directory, for writing", "C:\\SUB", Access::write, false},
      {"a read-only file, for writing", "C:\\RO.TXT", Access::write, false},
      {"a read-only file, for reading and writing", "C:\\RO.TXT", Access::readWrite, false},
      {"a read-only file, removed", "C:\\RO.TXT", Access::read, true},
      {"a directory, removed", "C:\\SUB", Access::read, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem disk;
    disk.addDirectory("C:\\SUB");
    disk.addFile("C:\\RO.TXT", "kept", FakeFileSystem::kReadOnly);
    DosFileRules dos(disk);
    const Answer answer = c.removal ? dos.remove(c.name) : dos.open(c.name, c.access);
    EXPECT_EQ(answer.error, platform::kAccessDenied);
    EXPECT_EQ(std::count(disk.calls.begin(), disk.calls.end(), Call::open), 0);
    EXPECT_EQ(std::count(disk.calls.begin(), disk.calls.end(), Call::remove), 0);
    EXPECT_TRUE(disk.exists(c.name));
  }
}

// A search shows a disk file that is neither hidden nor system, under its host spelling.
TEST(Search, ShowsVisibleDiskFilesUnderTheirOwnSpelling) {
  FakeFileSystem disk;
  disk.addFile("C:\\Quip.Txt", "q");
  disk.addFile("C:\\HID.TXT", "h", FakeFileSystem::kHidden);
  disk.addFile("C:\\SYS.TXT", "s", FakeFileSystem::kSystem);
  disk.addDirectory("C:\\SUB");
  DosFileRules dos(disk);
  std::string found;
  ASSERT_TRUE(dos.findFirst("C:\\QUIP.TXT", found).ok());
  EXPECT_EQ(found, "Quip.Txt");
  for (const char* hidden : {"C:\\HID.TXT", "C:\\SYS.TXT", "C:\\SUB", "C:\\NONE.TXT"}) {
    EXPECT_EQ(dos.findFirst(hidden, found).error, platform::kFileNotFound) << hidden;
  }
}

}  // namespace
}  // namespace quipdex
