// The conformance table of a host's file means (host_file_system.h): each clause of the
// contract, one test, run on the in-memory fake and on the real host of the build, through
// the HostFileSystem calls themselves. What a clause cannot show on a host is skipped there
// with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_fixtures.h"
#include "platform/host_file_system.h"
#include "platform/services.h"
#include "platform/temporary_names.h"

namespace quipdex {
namespace {

using platform::Access;
using platform::Answer;
using platform::Handle;
using platform::HostEntry;
using platform::Origin;
using Kind = platform::HostEntry::Kind;
using testing::Milliseconds;
using testing::OtherLock;

// How an answer reads in a message.
std::string shown(const Answer& answer) {
  return "value " + std::to_string(answer.value) + ", error " + std::to_string(answer.error) +
         ", extended " + std::to_string(answer.extended) + ", host error " +
         std::to_string(answer.hostError) + " of " + std::string(answer.hostCall);
}

const std::uint8_t* bytesIn(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Bytes that differ from one offset to the next, so that a read from a wrong place shows.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// What a helper hands on when it could not have a handle: a number that no host gives, so
// that the calls after it fail rather than reach a descriptor of the process.
constexpr Handle kNoHandle = 0xFFFF;

template <typename Fixture>
class HostContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if (on.directory().empty())
      GTEST_SKIP() << "the test directory has no DOS name to hand the host";
  }

  // A handle on the entry of the test directory, or a failure of the test.
  Handle opened(const std::string& name, Access access = Access::readWrite) {
    HostEntry entry;
    const Answer answer = host.open(on.path(name), access, entry);
    EXPECT_TRUE(answer.ok()) << name << ": " << shown(answer);
    return answer.ok() ? static_cast<Handle>(answer.value) : kNoHandle;
  }
  // A new temporary of the test directory under a name of the temporaries' form.
  Handle temporary(std::uint64_t random = 1) {
    const Answer answer = host.createTemporary(on.path(platform::temporaryLeaf(random)));
    EXPECT_TRUE(answer.ok()) << shown(answer);
    return answer.ok() ? static_cast<Handle>(answer.value) : kNoHandle;
  }
  // Up to `count` bytes read at the handle's position; the answer's count is their size.
  std::string readUpTo(Handle handle, std::size_t count) {
    std::string bytes(count, '\0');
    const Answer answer = host.read(handle, reinterpret_cast<std::uint8_t*>(bytes.data()), count);
    EXPECT_TRUE(answer.ok()) << shown(answer);
    bytes.resize(answer.ok() ? answer.value : 0);
    return bytes;
  }
  void write(Handle handle, const std::string& bytes) {
    const Answer answer = host.write(handle, bytesIn(bytes), bytes.size());
    EXPECT_TRUE(answer.ok()) << shown(answer);
    EXPECT_EQ(answer.value, bytes.size());
  }
  std::uint64_t positionOf(Handle handle) { return host.seek(handle, 0, Origin::current).value; }
  void close(Handle handle) {
    const Answer answer = host.close(handle);
    EXPECT_TRUE(answer.ok()) << shown(answer);
  }
  static void expectRefused(const Answer& answer, std::uint16_t error, std::uint16_t extended) {
    EXPECT_EQ(answer.error, error) << shown(answer);
    EXPECT_EQ(answer.extended, extended) << shown(answer);
  }

  Fixture on;
  platform::HostFileSystem& host = on.host();
};

using Hosts = ::testing::Types<testing::FakeHost, testing::RealHost>;
// The ctest names carry the fixture's type: HostContract.Clause<quipdex::testing::FakeHost>.
TYPED_TEST_SUITE(HostContract, Hosts);

// ---- look ----------------------------------------------------------------------------------

TYPED_TEST(HostContract, LookTellsADiskFileOrADirectoryWithItsSize) {
  this->on.makeFile("A.TXT", "12345");
  this->on.makeFile("EMPTY.TXT", "");
  this->on.makeDirectory("SUB");
  struct Row {
    const char* name;
    Kind kind;
    std::uint64_t size;
  };
  for (const Row& row : {Row{"A.TXT", Kind::diskFile, 5}, Row{"EMPTY.TXT", Kind::diskFile, 0},
                         Row{"SUB", Kind::directory, 0}}) {
    for (const bool attributes : {false, true}) {
      HostEntry entry{Kind::other, 0, 99};
      const Answer answer = this->host.look(this->on.path(row.name), attributes, entry);
      EXPECT_TRUE(answer.ok()) << row.name << ": " << shown(answer);
      EXPECT_EQ(entry.kind, row.kind) << row.name;
      if (row.kind == Kind::diskFile) {
        EXPECT_EQ(entry.size, row.size) << row.name << (attributes ? ", with attributes" : "");
      }
    }
  }
}

TYPED_TEST(HostContract, LookOfAnEntryThatIsNotThere) {
  this->on.makeFile("A.TXT", "12345");
  struct Row {
    const char* what;
    const char* name;
    std::uint16_t error;
  };
  const Row rows[] = {
      {"no entry", "NONE.TXT", platform::kFileNotFound},
      {"a missing directory on the way", "NODIR/NONE.TXT", platform::kPathNotFound},
      {"a file on the way", "A.TXT/NONE.TXT", platform::kPathNotFound},
  };
  for (const Row& row : rows) {
    HostEntry entry{Kind::diskFile, 1, 5};
    const Answer answer = this->host.look(this->on.path(row.name), false, entry);
    EXPECT_EQ(answer.error, row.error) << row.what << ": " << shown(answer);
    EXPECT_EQ(answer.extended, row.error) << row.what;
    EXPECT_EQ(entry.kind, Kind::missing) << row.what;
  }
}

TYPED_TEST(HostContract, LookGivesTheReadOnlyHiddenAndSystemBitsWhenAsked) {
  constexpr std::uint8_t kShown =
      platform::kReadOnlyAttribute | platform::kHiddenAttribute | platform::kSystemAttribute;
  const auto bitsOf = [&](const char* name) {
    HostEntry entry;
    const Answer answer = this->host.look(this->on.path(name), true, entry);
    EXPECT_TRUE(answer.ok()) << name << ": " << shown(answer);
    return entry.attributes & kShown;
  };
  this->on.makeFile("PLAIN.TXT", "x");
  this->on.makeFile("RO.TXT", "x");
  ASSERT_TRUE(this->on.setAttributes("RO.TXT", platform::kReadOnlyAttribute));
  EXPECT_EQ(bitsOf("PLAIN.TXT"), 0);
  EXPECT_EQ(bitsOf("RO.TXT"), platform::kReadOnlyAttribute);

  this->on.makeFile("HIDSYS.TXT", "x");
  if (!this->on.setAttributes("HIDSYS.TXT",
                              platform::kHiddenAttribute | platform::kSystemAttribute)) {
    GTEST_SKIP() << "the file system here keeps no hidden or system bits";
  }
  EXPECT_EQ(bitsOf("HIDSYS.TXT"), platform::kHiddenAttribute | platform::kSystemAttribute);
}

// `listed` is asked only of a host that finds any spelling itself: an entry's name as a DOS
// directory lists it.
TYPED_TEST(HostContract, LookListsAnEntryUnderItsDosName) {
  if (!this->host.findsAnySpelling()) {
    GTEST_SKIP() << "finds no other spelling: `listed` is not asked of it";
  }
  this->on.makeFile("A.TXT", "12345");
  this->on.makeFile("A LONG NAME.TEXT", "123");
  HostEntry entry;
  std::string listed;
  Answer answer = this->host.look(this->on.path("A.TXT"), false, entry, &listed);
  EXPECT_TRUE(answer.ok()) << shown(answer);
  EXPECT_EQ(listed, "A.TXT");
  EXPECT_EQ(entry.kind, Kind::diskFile);
  EXPECT_EQ(entry.size, 5u);

  listed.clear();
  answer = this->host.look(this->on.path("A LONG NAME.TEXT"), false, entry, &listed);
  EXPECT_TRUE(answer.ok()) << shown(answer);
  ASSERT_FALSE(listed.empty());
  const std::size_t dot = listed.find('.');
  EXPECT_LE(listed.substr(0, dot).size(), 8u) << listed;
  EXPECT_LE(dot == std::string::npos ? 0 : listed.size() - dot - 1, 3u) << listed;
  EXPECT_EQ(listed.find(' '), std::string::npos) << listed;
  EXPECT_EQ(entry.size, 3u);
}

// ---- list and pathOf -------------------------------------------------------------------------

TYPED_TEST(HostContract, ListNamesEveryEntryButDotAndDotDot) {
  if (this->host.findsAnySpelling()) {
    GTEST_SKIP() << "finds any spelling itself: list is not asked of it";
  }
  this->on.makeFile("A.TXT", "a");
  this->on.makeFile("b.txt", "");
  this->on.makeDirectory("SUB");
  this->on.makeDirectory("EMPTY");
  const auto listed = [&](const std::string& directory) {
    std::vector<std::string> names;
    const Answer answer =
        this->host.list(directory, [&](std::string_view name) { names.emplace_back(name); });
    EXPECT_TRUE(answer.ok()) << directory << ": " << shown(answer);
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(listed(this->on.directory()),
            (std::vector<std::string>{"A.TXT", "EMPTY", "SUB", "b.txt"}));
  EXPECT_EQ(listed(this->on.path("EMPTY")), std::vector<std::string>{});
}

// The root of C:, the current directory's components joined to it, and no path of a drive
// that does not exist.
TYPED_TEST(HostContract, PathOfTheRootAndOfTheCurrentDirectory) {
  if (this->host.findsAnySpelling()) {
    GTEST_SKIP() << "finds any spelling itself: pathOf is not asked of it";
  }
  std::string path;
  Answer answer = this->host.pathOf(platform::kDriveC, 0, path);
  EXPECT_TRUE(answer.ok()) << shown(answer);
  EXPECT_EQ(path, this->on.rootPath());

  std::string current;
  ASSERT_TRUE(this->host.currentDirectory(platform::kDriveC, current).ok());
  ASSERT_FALSE(current.empty()) << "the test directory is no root";
  const auto components =
      static_cast<std::size_t>(std::count(current.begin(), current.end(), '\\')) + 1;
  answer = this->host.pathOf(platform::kDriveC, components, path);
  EXPECT_TRUE(answer.ok()) << shown(answer);
  EXPECT_EQ(path, this->on.workingPath());

  ASSERT_FALSE(this->host.driveExists(0));
  this->expectRefused(this->host.pathOf(0, 0, path), platform::kInvalidDrive,
                      platform::kInvalidDrive);
}

// ---- open --------------------------------------------------------------------------------------

// At its start, with nothing cut: a write lands over the first bytes, a read gives them.
TYPED_TEST(HostContract, OpenIsAtTheStartOfTheWholeFile) {
  for (const Access access : {Access::read, Access::write, Access::readWrite}) {
    SCOPED_TRACE(static_cast<int>(access));
    this->on.makeFile("A.TXT", "0123456789");
    HostEntry entry;
    const Answer answer = this->host.open(this->on.path("A.TXT"), access, entry);
    ASSERT_TRUE(answer.ok()) << shown(answer);
    const auto handle = static_cast<Handle>(answer.value);
    EXPECT_EQ(entry.kind, Kind::diskFile);
    EXPECT_EQ(entry.size, 10u);
    EXPECT_EQ(this->positionOf(handle), 0u);
    EXPECT_EQ(this->host.size(handle).value, 10u);
    if (access == Access::read) {
      EXPECT_EQ(this->readUpTo(handle, 4), "0123");
    } else {
      this->write(handle, "AB");
    }
    this->close(handle);
    EXPECT_EQ(this->on.bytesOf("A.TXT"), access == Access::read ? "0123456789" : "AB23456789");
  }
}

// Neither a look nor an open waits for what it is on (a FIFO without a writer, a device), and
// the open says what the handle is on.
TYPED_TEST(HostContract, AnEntryOfAnotherKindIsAnsweredAtOnce) {
  if (const char* none = TypeParam::noOtherKind()) GTEST_SKIP() << none;
  const std::string other = this->on.otherKindPath();
  HostEntry entry;
  Answer answer = this->host.look(other, true, entry);
  EXPECT_TRUE(answer.ok()) << shown(answer);
  EXPECT_EQ(entry.kind, Kind::other);
  entry = {};
  answer = this->host.open(other, Access::read, entry);
  ASSERT_TRUE(answer.ok()) << shown(answer);
  EXPECT_EQ(entry.kind, Kind::other);
  this->close(static_cast<Handle>(answer.value));
}

// ---- read, write, size, seek, cut --------------------------------------------------------------

TYPED_TEST(HostContract, ReadGivesFewerBytesOnlyAtTheEndAndNoneThere) {
  const std::string bytes = patterned(70000);
  this->on.makeFile("BIG.TXT", bytes);
  const Handle handle = this->opened("BIG.TXT", Access::read);
  EXPECT_EQ(this->readUpTo(handle, 32768), bytes.substr(0, 32768));
  EXPECT_EQ(this->readUpTo(handle, 32768), bytes.substr(32768, 32768));
  EXPECT_EQ(this->readUpTo(handle, 32768), bytes.substr(65536));
  EXPECT_EQ(this->readUpTo(handle, 32768), "");
  EXPECT_EQ(this->readUpTo(handle, 1), "");
  EXPECT_EQ(this->positionOf(handle), bytes.size());
  this->close(handle);
}

// Every byte given is written, and the size is the file's now, whoever grew it.
TYPED_TEST(HostContract, WriteWritesAllAndSizeIsTheSizeNow) {
  this->on.makeFile("A.TXT", "0123456789");
  const Handle handle = this->opened("A.TXT");
  const std::string more = patterned(50000);
  EXPECT_EQ(this->host.seek(handle, 0, Origin::end).value, 10u);
  this->write(handle, more);
  EXPECT_EQ(this->host.size(handle).value, 50010u);
  EXPECT_EQ(this->positionOf(handle), 50010u);
  EXPECT_EQ(this->on.bytesOf("A.TXT"), "0123456789" + more);
  this->on.makeFile("A.TXT", std::string(60000, 'z'));
  EXPECT_EQ(this->host.size(handle).value, 60000u);
  this->close(handle);
}

TYPED_TEST(HostContract, SeekFromTheStartTheCurrentPositionAndTheEnd) {
  this->on.makeFile("A.TXT", "0123456789");
  const Handle handle = this->opened("A.TXT", Access::read);
  EXPECT_EQ(this->host.seek(handle, 3, Origin::start).value, 3u);
  EXPECT_EQ(this->readUpTo(handle, 1), "3");
  EXPECT_EQ(this->host.seek(handle, 2, Origin::current).value, 6u);
  EXPECT_EQ(this->readUpTo(handle, 1), "6");
  EXPECT_EQ(this->host.seek(handle, -2, Origin::end).value, 8u);
  EXPECT_EQ(this->readUpTo(handle, 1), "8");
  EXPECT_EQ(this->host.seek(handle, -5, Origin::current).value, 4u);
  EXPECT_EQ(this->host.seek(handle, 0, Origin::current).value, 4u) << "the position";
  EXPECT_EQ(this->host.seek(handle, 0, Origin::end).value, 10u);
  EXPECT_EQ(this->readUpTo(handle, 1), "");
  this->close(handle);
}

// The end goes to the handle's position, also where the file ends there already.
TYPED_TEST(HostContract, CutEndsTheFileAtThePosition) {
  struct Row {
    std::uint64_t at;
    const char* left;
  };
  for (const Row& row : {Row{4, "0123"}, Row{0, ""}, Row{10, "0123456789"}}) {
    SCOPED_TRACE(row.at);
    this->on.makeFile("A.TXT", "0123456789");
    const Handle handle = this->opened("A.TXT");
    ASSERT_EQ(this->host.seek(handle, static_cast<std::int64_t>(row.at), Origin::start).value,
              row.at);
    const Answer cut = this->host.cut(handle, row.at);
    EXPECT_TRUE(cut.ok()) << shown(cut);
    EXPECT_EQ(this->host.size(handle).value, row.at);
    EXPECT_EQ(this->positionOf(handle), row.at);
    this->write(handle, "X");
    this->close(handle);
    EXPECT_EQ(this->on.bytesOf("A.TXT"), std::string(row.left) + "X");
  }
}

// After appendAtEnd every write lands at the end, also where another grew the file meanwhile.
TYPED_TEST(HostContract, AppendAtEndPutsEveryWriteAtTheEnd) {
  this->on.makeFile("LOG.TXT", "0123");
  const Handle handle = this->opened("LOG.TXT");
  this->host.appendAtEnd(handle);
  ASSERT_EQ(this->host.seek(handle, 0, Origin::start).value, 0u);
  this->write(handle, "X");
  this->on.makeFile("LOG.TXT", "0123X56");
  this->write(handle, "Y");
  this->close(handle);
  EXPECT_EQ(this->on.bytesOf("LOG.TXT"), "0123X56Y");
}

// ---- lockedByOther
// -------------------------------------------------------------------------------

// Reading conflicts with another's lock for writing, writing with any lock; a file that nobody
// else locks conflicts with neither.
TYPED_TEST(HostContract, LockedByOtherFindsAnotherProcesssLockForWriting) {
  this->on.makeFile("A.TXT", "0123456789");
  const Handle handle = this->opened("A.TXT");
  EXPECT_FALSE(this->host.lockedByOther(handle, false)) << "alone, for reading";
  EXPECT_FALSE(this->host.lockedByOther(handle, true)) << "alone, for writing";
  {
    const auto held = this->on.lock("A.TXT", OtherLock::exclusive);
    EXPECT_TRUE(this->host.lockedByOther(handle, false)) << "for reading";
    EXPECT_TRUE(this->host.lockedByOther(handle, true)) << "for writing";
  }
  EXPECT_FALSE(this->host.lockedByOther(handle, true)) << "let go";
  this->close(handle);
}

TYPED_TEST(HostContract, LockedByOtherFindsAnotherProcesssLockForReadingForWritingOnly) {
  if (const char* cannot = TypeParam::cannotLock(OtherLock::shared)) GTEST_SKIP() << cannot;
  this->on.makeFile("A.TXT", "0123456789");
  const Handle handle = this->opened("A.TXT");
  {
    const auto held = this->on.lock("A.TXT", OtherLock::shared);
    EXPECT_FALSE(this->host.lockedByOther(handle, false)) << "for reading";
    EXPECT_TRUE(this->host.lockedByOther(handle, true)) << "for writing";
  }
  this->close(handle);
}

// The turn's byte lies beyond what the probe looks at: another handle's turn is no lock.
TYPED_TEST(HostContract, AnotherHandlesTurnIsNoLockOfTheFile) {
  this->on.makeFile("P.LIN", "7\r\n");
  const Handle turn = this->opened("P.LIN");
  const Answer locked = this->host.lockTurn(turn, 50);
  ASSERT_TRUE(locked.ok()) << shown(locked);
  const Handle other = this->opened("P.LIN");
  EXPECT_FALSE(this->host.lockedByOther(other, false)) << "for reading";
  EXPECT_FALSE(this->host.lockedByOther(other, true)) << "for writing";
  this->close(other);
  this->close(turn);
}

// ---- createTemporary, nameFile, discard, createUnnamed
// ---------------------------------------------

// Made exclusively: a path that an entry has, or that another temporary holds, is taken.
TYPED_TEST(HostContract, CreateTemporaryIsExclusive) {
  this->on.makeFile("TAKEN.TMP", "theirs");
  this->expectRefused(this->host.createTemporary(this->on.path("TAKEN.TMP")), platform::kFileExists,
                      platform::kFileExists);
  EXPECT_EQ(this->on.bytesOf("TAKEN.TMP"), "theirs");

  const std::string leaf = platform::temporaryLeaf(7);
  const Handle held = this->temporary(7);
  this->expectRefused(this->host.createTemporary(this->on.path(leaf)), platform::kFileExists,
                      platform::kFileExists);
  this->host.discard(held);
}

// A new file, empty, read-write: what is written is read back.
TYPED_TEST(HostContract, ATemporaryIsANewEmptyFileThatKeepsItsBytes) {
  const Handle handle = this->temporary();
  EXPECT_EQ(this->host.size(handle).value, 0u);
  const std::string bytes = patterned(3000);
  this->write(handle, bytes);
  EXPECT_EQ(this->host.size(handle).value, bytes.size());
  ASSERT_EQ(this->host.seek(handle, 0, Origin::start).value, 0u);
  EXPECT_EQ(this->readUpTo(handle, 4000), bytes);
  this->host.discard(handle);
}

// Named, the temporary is the file of the path, with every byte, and its own name is gone.
TYPED_TEST(HostContract, NameFileGivesATemporaryThePathWithEveryByte) {
  const Handle handle = this->temporary();
  const std::string bytes = patterned(3000);
  this->write(handle, bytes);
  const Answer named = this->host.nameFile(handle, this->on.path("NEW.TXT"));
  ASSERT_TRUE(named.ok()) << shown(named);
  EXPECT_EQ(this->on.bytesOf("NEW.TXT"), bytes);
  EXPECT_EQ(this->on.entries(), std::vector<std::string>{"NEW.TXT"});
}

// Neither a file nor a directory is replaced; the handle stays open on the new file, whose
// bytes are read after a seek to the start, and its discard leaves theirs as it was.
TYPED_TEST(HostContract, NameFileNeverReplacesAFileOrADirectory) {
  this->on.makeFile("TAKEN.TXT", "theirs");
  this->on.makeDirectory("SUB");
  for (const char* taken : {"TAKEN.TXT", "SUB"}) {
    SCOPED_TRACE(taken);
    const Handle handle = this->temporary();
    this->write(handle, "ours");
    this->expectRefused(this->host.nameFile(handle, this->on.path(taken)), platform::kFileExists,
                        platform::kFileExists);
    ASSERT_EQ(this->host.seek(handle, 0, Origin::start).value, 0u);
    EXPECT_EQ(this->readUpTo(handle, 10), "ours");
    this->host.discard(handle);
    EXPECT_EQ(this->on.bytesOf("TAKEN.TXT"), "theirs");
    EXPECT_EQ(this->on.entries(), (std::vector<std::string>{"SUB", "TAKEN.TXT"}));
  }
}

TYPED_TEST(HostContract, DiscardOfATemporaryLeavesNothing) {
  const Handle handle = this->temporary();
  this->write(handle, "bytes");
  this->host.discard(handle);
  EXPECT_EQ(this->on.entries(), std::vector<std::string>{});
}

// Either none, or a file that nobody meets until nameFile names it; a discard leaves nothing,
// and a name that is taken is refused as for a temporary.
TYPED_TEST(HostContract, CreateUnnamedIsUnseenUntilNamed) {
  Answer made = this->host.createUnnamed(this->on.directory());
  if (made.error == platform::kNotSupported) {
    GTEST_SKIP() << "makes no file without a name here (kNotSupported, as the contract allows)";
  }
  ASSERT_TRUE(made.ok()) << shown(made);
  auto handle = static_cast<Handle>(made.value);
  EXPECT_EQ(this->host.size(handle).value, 0u);
  const std::string bytes = patterned(3000);
  this->write(handle, bytes);
  EXPECT_EQ(this->on.entries(), std::vector<std::string>{}) << "seen before its name";
  const Answer named = this->host.nameFile(handle, this->on.path("NEW.TXT"));
  if (named.error == platform::kNotSupported) {
    this->host.discard(handle);
    EXPECT_EQ(this->on.entries(), std::vector<std::string>{});
    GTEST_SKIP() << "gives an unnamed file no name here (kNotSupported, as the contract allows)";
  }
  ASSERT_TRUE(named.ok()) << shown(named);
  EXPECT_EQ(this->on.bytesOf("NEW.TXT"), bytes);

  made = this->host.createUnnamed(this->on.directory());
  ASSERT_TRUE(made.ok()) << shown(made);
  handle = static_cast<Handle>(made.value);
  this->write(handle, "ours");
  this->expectRefused(this->host.nameFile(handle, this->on.path("NEW.TXT")), platform::kFileExists,
                      platform::kFileExists);
  ASSERT_EQ(this->host.seek(handle, 0, Origin::start).value, 0u);
  EXPECT_EQ(this->readUpTo(handle, 10), "ours");
  this->host.discard(handle);
  EXPECT_EQ(this->on.entries(), std::vector<std::string>{"NEW.TXT"});
  EXPECT_EQ(this->on.bytesOf("NEW.TXT"), bytes);
}

// ---- The rotation's turn
// ---------------------------------------------------------------------------

// Had by one handle, it keeps a second handle on the same file waiting for the whole wait,
// which then runs out; its close gives it back.
TYPED_TEST(HostContract, LockTurnKeepsAnotherHandleWaitingUntilItsClose) {
  this->on.makeFile("P.LIN", "7\r\n");
  const Handle first = this->opened("P.LIN");
  const Handle second = this->opened("P.LIN");
  const Answer had = this->host.lockTurn(first, 50);
  ASSERT_TRUE(had.ok()) << shown(had);
  const auto start = std::chrono::steady_clock::now();
  this->expectRefused(this->host.lockTurn(second, 50), platform::kAccessDenied,
                      platform::kLockViolation);
  this->on.expectWaited(
      50, std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - start));
  this->close(first);
  const Answer after = this->host.lockTurn(second, 50);
  EXPECT_TRUE(after.ok()) << "given back with the close: " << shown(after);
  this->close(second);
}

// What holds the turn's byte is another program's lock of more than that byte: no turn.
TYPED_TEST(HostContract, LockTurnUnderAnotherProgramsLockOfTheWholeFileIsNone) {
  if (const char* cannot = TypeParam::cannotLock(OtherLock::whole)) GTEST_SKIP() << cannot;
  this->on.makeFile("P.LIN", "7\r\n");
  const Handle handle = this->opened("P.LIN");
  {
    const auto held = this->on.lock("P.LIN", OtherLock::whole);
    this->expectRefused(this->host.lockTurn(handle, 50), platform::kNotSupported,
                        platform::kNotSupported);
  }
  const Answer after = this->host.lockTurn(handle, 50);
  EXPECT_TRUE(after.ok()) << "let go: " << shown(after);
  this->close(handle);
}

TYPED_TEST(HostContract, LockDirectoryGivesAHandleThatCloseGivesBack) {
  const Answer had = this->host.lockDirectory(this->on.directory(), 50);
  ASSERT_TRUE(had.ok()) << shown(had);
  this->close(static_cast<Handle>(had.value));
  const Answer again = this->host.lockDirectory(this->on.directory(), 50);
  ASSERT_TRUE(again.ok()) << shown(again);
  this->close(static_cast<Handle>(again.value));
  EXPECT_EQ(this->on.entries(), std::vector<std::string>{}) << "no file of the turn's";
}

TYPED_TEST(HostContract, LockDirectoryKeepsASecondHandleWaitingUntilItsClose) {
  if (const char* reason = TypeParam::kNoDirectoryTurnWithinProcess) {
    GTEST_SKIP() << "a second turn of this process is had at once: " << reason;
  }
  const Answer first = this->host.lockDirectory(this->on.directory(), 50);
  ASSERT_TRUE(first.ok()) << shown(first);
  const auto start = std::chrono::steady_clock::now();
  this->expectRefused(this->host.lockDirectory(this->on.directory(), 50), platform::kAccessDenied,
                      platform::kLockViolation);
  this->on.expectWaited(
      50, std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - start));
  this->close(static_cast<Handle>(first.value));
  const Answer after = this->host.lockDirectory(this->on.directory(), 50);
  ASSERT_TRUE(after.ok()) << "given back with the close: " << shown(after);
  this->close(static_cast<Handle>(after.value));
}

// ---- remove
// --------------------------------------------------------------------------------------

// The entry goes, and its path is free at once: a new file takes it, also while another
// process still holds the removed file open (with delete sharing, where the host has it).
TYPED_TEST(HostContract, RemoveFreesThePathAtOnce) {
  for (const bool heldOpen : {false, true}) {
    SCOPED_TRACE(heldOpen ? "held open by another" : "alone");
    this->on.makeFile("OLD.TXT", "old");
    auto held = heldOpen ? this->on.holdOpen("OLD.TXT") : nullptr;
    const Answer removed = this->host.remove(this->on.path("OLD.TXT"));
    ASSERT_TRUE(removed.ok()) << shown(removed);
    EXPECT_FALSE(this->on.exists("OLD.TXT"));
    HostEntry entry;
    EXPECT_EQ(this->host.look(this->on.path("OLD.TXT"), false, entry).error,
              platform::kFileNotFound);
    const Handle handle = this->temporary();
    this->write(handle, "new");
    const Answer named = this->host.nameFile(handle, this->on.path("OLD.TXT"));
    EXPECT_TRUE(named.ok()) << shown(named);
    if (!named.ok()) this->host.discard(handle);
    held.reset();
    EXPECT_EQ(this->on.bytesOf("OLD.TXT"), "new");
    EXPECT_EQ(this->on.entries(), std::vector<std::string>{"OLD.TXT"});
    ASSERT_TRUE(this->host.remove(this->on.path("OLD.TXT")).ok());
  }
}

// ---- Failures
// ------------------------------------------------------------------------------------

// A failed call answers its error with the extended error after it; on a real host, with the
// host's error number and the name of the host call that failed.
TYPED_TEST(HostContract, AFailedCallAnswersItsExtendedErrorAndTheHostCall) {
  this->on.makeFile("TAKEN.TXT", "theirs");
  HostEntry entry;
  struct Row {
    const char* what;
    std::function<Answer()> call;
    std::uint16_t error;
  };
  const Row rows[] = {
      {"look, no entry", [&] { return this->host.look(this->on.path("NONE.TXT"), false, entry); },
       platform::kFileNotFound},
      {"look, no directory",
       [&] { return this->host.look(this->on.path("NODIR/NONE.TXT"), true, entry); },
       platform::kPathNotFound},
      {"open, no entry",
       [&] { return this->host.open(this->on.path("NONE.TXT"), Access::read, entry); },
       platform::kFileNotFound},
      {"remove, no entry", [&] { return this->host.remove(this->on.path("NONE.TXT")); },
       platform::kFileNotFound},
      {"createTemporary, taken",
       [&] { return this->host.createTemporary(this->on.path("TAKEN.TXT")); },
       platform::kFileExists},
      {"nameFile, taken",
       [&] {
         const Handle handle = this->temporary();
         const Answer answer = this->host.nameFile(handle, this->on.path("TAKEN.TXT"));
         this->host.discard(handle);
         return answer;
       },
       platform::kFileExists},
  };
  for (const Row& row : rows) {
    const Answer answer = row.call();
    EXPECT_EQ(answer.error, row.error) << row.what << ": " << shown(answer);
    EXPECT_EQ(answer.extended, row.error) << row.what << ": " << shown(answer);
    if (TypeParam::kRealHost) {
      EXPECT_NE(std::string_view(answer.hostCall), "") << row.what << ": " << shown(answer);
      EXPECT_NE(answer.hostError, 0) << row.what << ": " << shown(answer);
    }
  }
  EXPECT_EQ(this->on.entries(), std::vector<std::string>{"TAKEN.TXT"});
}

}  // namespace
}  // namespace quipdex
