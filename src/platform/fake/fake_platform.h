// An in-memory fake of the platform for unit tests: a small host disk with drives,
// directories and attributes beneath the rules layer that real hosts have, a cell screen with
// its cursor (25x80 unless a test chooses a window of another size), and a scripted keyboard.
// It produces on demand what a real machine cannot be made to give: no handle left, a full
// directory or disk, a sharing violation, a drive that is not ready, any host call failing at
// any count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_file_rules.h"
#include "platform/host_file_system.h"
#include "platform/services.h"

namespace quipdex::platform {

// ---- Disk ----------------------------------------------------------------------------------

// A host file system in memory, beneath the same rules layer (DosFileRules) as a real host: it
// keeps the host contract of host_file_system.h, so what the rules decide is tested over it as
// over a real disk. It finds no other spelling itself: its paths are a drive ("C:") and
// components after "/", each matched exactly, and the rules find DOS names over look and
// list. The test side names entries as DOS paths in any case.
class FakeFileSystem final : public HostFileSystem {
 public:
  static constexpr std::uint8_t kReadOnly = kReadOnlyAttribute;
  static constexpr std::uint8_t kHidden = kHiddenAttribute;
  static constexpr std::uint8_t kSystem = kSystemAttribute;

  struct Entry {
    std::string data;
    bool directory = false;
    std::uint8_t attributes = 0;
  };

  FakeFileSystem();

  // Paths are full DOS paths ("C:\DIR\FILE.EXT"); either separator, any case. An entry is
  // added spelt as given, in its directory found in any case; the other calls find it in any
  // case too, the first spelling in byte order.
  void addFile(const std::string& path, const std::string& data, std::uint8_t attributes = 0);
  void addDirectory(const std::string& path);
  bool exists(const std::string& path) const;
  std::string contents(const std::string& path) const;
  void setAttributes(const std::string& path, std::uint8_t attributes);

  // The machine.
  std::set<int> drives{2};                 // drives that exist; C: alone by default
  int current = 2;                         // the current drive
  std::map<int, std::string> directories;  // current directory per drive, "" for the root,
                                           // spelt as the host holds it
  bool currentDirectoryFails = false;      // the current-directory query answers an error
  bool unnamedFiles = true;                // the host can make a file that has no name yet

  // Faults on demand.
  std::size_t handleLimit = 20;              // handles that can be open at once
  std::size_t diskFree = SIZE_MAX;           // bytes the disk can still take
  std::size_t directoryLimit = SIZE_MAX;     // entries one directory can hold
  std::map<int, std::uint16_t> driveFaults;  // drive -> fault answered by every call on it
  // path -> extended error of an access denial, for an open of it or the naming of a new file
  std::map<std::string, std::uint16_t> denials;
  std::set<std::string> unlisted;  // directories that may be searched but not listed

  // The host calls, each of which can be made to fail.
  enum class Call : std::uint8_t {
    currentDirectory,
    open,
    lockedByOther,
    createUnnamed,
    createTemporary,
    nameFile,
    lockTurn,
    lockDirectory,
    read,
    write,
    size,
    cut,
    seek,
    close,
    look,
    list,
    remove,
    any,  // in a fault row: a call of every kind counts, and the one reached fails
  };
  // One row of the fault table: the `nth` call of that kind from now on (1 for the next one)
  // and the `times` - 1 after it, or every one when `nth` is 0, answers the error and extended
  // error and does nothing else; a close lets its handle go all the same, as a close on a
  // host does. For lockedByOther a row is a lock of another process that the probe finds.
  struct Fault {
    Call call;
    int nth;
    std::uint16_t error;
    std::uint16_t extended;
    int times = 1;
  };
  void fail(Call call, std::uint16_t error, std::uint16_t extended, int nth = 0);
  std::vector<Fault> faults;
  // An open with one access of an existing file answers this error code and extended error
  // (append mode's second, write-only attempt, for one; or the open after a create).
  void refuseOpen(const std::string& path, Access access, std::uint16_t error,
                  std::uint16_t extended);

  // What happened.
  std::vector<std::size_t> writeSizes;   // every write, in bytes (0 is a cut)
  std::vector<std::uint32_t> pauses;     // every pause, in microseconds: none is waited
  std::vector<Call> calls;               // every call that a fault row can fail, in order
  std::vector<std::uint32_t> turnWaits;  // the wait of every turn asked for, in milliseconds

  std::size_t openHandles() const { return handles_.size(); }
  // The name of a kind of call, as a failure that a fault row gives names it.
  static const char* nameOf(Call call);
  std::size_t turnsHeld() const;
  // Every file's host path and contents, for a look at everything a run left.
  std::map<std::string, std::string> everything() const;

  int currentDrive() override { return current; }
  bool driveExists(int drive) override { return drives.count(drive) != 0; }
  Answer currentDirectory(int drive, std::string& directory) override;
  bool findsAnySpelling() override { return false; }
  Answer pathOf(int drive, std::size_t components, std::string& path) override;
  Answer look(const std::string& path, bool attributes, HostEntry& entry,
              std::string* listed) override;
  Answer list(const std::string& directory,
              const std::function<void(std::string_view name)>& visit) override;
  Answer open(const std::string& path, Access access, HostEntry& entry) override;
  bool lockedByOther(Handle handle, bool writing) override;
  bool sameFile(Handle one, Handle other) override;
  Answer createUnnamed(const std::string& directory) override;
  Answer createTemporary(const std::string& path) override;
  Answer nameFile(Handle handle, const std::string& path) override;
  void discard(Handle handle) override;
  Answer lockTurn(Handle handle, std::uint32_t milliseconds) override;
  Answer lockDirectory(const std::string& directory, std::uint32_t milliseconds) override;
  Answer read(Handle handle, std::uint8_t* into, std::size_t count) override;
  Answer write(Handle handle, const std::uint8_t* from, std::size_t count) override;
  Answer size(Handle handle) override;
  Answer cut(Handle handle, std::uint64_t at) override;
  Answer seek(Handle handle, std::int64_t offset, Origin origin) override;
  void appendAtEnd(Handle handle) override;
  Answer close(Handle handle) override;
  Answer remove(const std::string& path) override;
  void pause(std::uint32_t microseconds) override { pauses.push_back(microseconds); }
  std::uint64_t randomNumber() override;

 private:
  struct OpenHandle {
    std::string path;  // the entry's host path, or the directory an unnamed file is made in
    Access access;
    std::uint64_t position = 0;
    bool appendAtEnd = false;
    bool unnamed = false;    // its data are in unnamed_ until nameFile
    bool temporary = false;  // a temporary's entry, under its own name until nameFile
    bool turn = false;       // it holds a turn
  };

  using Entries = std::map<std::string, Entry>;
  std::string hostPathOf(const std::string& dosPath) const;
  bool names(const std::string& dosPath, const std::string& path) const;
  static std::string parentOf(const std::string& path);
  Answer refuse(std::uint16_t error, std::uint16_t extended);
  Answer refuse(std::uint16_t error) { return refuse(error, error); }
  bool fails(Call call, Answer& answer);
  std::optional<Answer> driveFault(const std::string& path);
  bool isDirectory(const std::string& path) const;
  std::optional<Answer> notInDirectory(const std::string& directory);
  std::size_t entriesIn(const std::string& directory) const;
  std::string& dataOf(Handle handle, OpenHandle& h);
  Answer newHandle(const std::string& path, Access access, bool unnamed = false);
  Answer turnOn(Handle handle, std::uint32_t milliseconds);
  static HostEntry entryOf(const Entry& entry);

  Entries entries_;                        // by host path
  std::map<Handle, std::string> unnamed_;  // the data of files that have no name yet
  std::map<std::pair<std::string, Access>, std::pair<std::uint16_t, std::uint16_t>> refusals_;
  std::map<Handle, OpenHandle> handles_;
  Handle nextHandle_ = 5;
  std::uint64_t drawn_ = 0;  // random numbers given so far
};

// ---- Screen --------------------------------------------------------------------------------

class FakeScreen final : public Video {
 public:
  FakeScreen(int rows = 25, int columns = 80);

  // A screen with no answer for its rows (the console takes 25).
  bool rowsUnanswered = false;

  int columns() override { return columns_; }
  int rows() override { return rowsUnanswered ? 0 : rows_; }
  void readCursor(int& row, int& column) override;
  void setCursorPosition(int row, int column) override;
  void scrollUp(int lines, int top, int bottom) override;
  void writeRepeated(std::uint8_t byte, int count) override;
  void putCell(int row, int column, std::uint8_t byte) override;

  // Test side, 1-based like the console: the text of a row, the hardware cursor.
  std::string row(int row) const;
  void fill(char c);  // every cell holds c
  void placeCursor(int row, int column);
  int cursorRow() const { return cursorRow_ + 1; }
  int cursorColumn() const { return cursorColumn_ + 1; }
  int scrolls = 0;     // scrolls of one line or more carried out
  int cursorSets = 0;  // calls that moved the hardware cursor (function 02h)
  int outside = 0;     // calls that addressed a row or column outside the screen: ignored

 private:
  char& cell(int row, int column) { return cells_[row * columns_ + column]; }
  bool inside(int row, int column);  // else counts the call as outside

  int rows_;
  int columns_;
  std::vector<char> cells_;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
};

// ---- Process -------------------------------------------------------------------------------

class FakeProcess final : public Process {
 public:
  std::string tail;
  bool inputIsConsole = false;
  bool outputIsConsole = false;
  bool breakOn = true;
  std::deque<std::uint8_t> keys;    // keystrokes waiting; read and flushed in order
  std::string output;               // every byte written to standard output
  std::vector<std::string> events;  // "flush", "key", "pause" in the order they happened

  std::string commandTail() override { return tail; }
  bool isConsole(int handle) override { return handle == 0 ? inputIsConsole : outputIsConsole; }
  void writeStandardOutput(std::string_view bytes) override { output.append(bytes); }
  bool breakChecking() override { return breakOn; }
  void setBreakChecking(bool on) override { breakOn = on; }
  void flushKeyboard() override;
  std::uint8_t readKeyUnechoed() override;
  void pause(int milliseconds) override;
};

// ---- All of it -----------------------------------------------------------------------------

// The fake host's disk, under the rules layer of one run.
struct FakePlatform {
  FakeFileSystem disk;
  DosFileRules dos{disk};
  FakeScreen screen;
  FakeProcess process;
  Platform platform() { return {dos, screen, process}; }
};

}  // namespace quipdex::platform
