// The Linux back end of the platform layer. All POSIX calls of the program live in this
// folder; what each service promises is in services.h and host_file_system.h, how it maps onto
// Linux here. Only this folder and its tests include this header: the program takes its
// platform from host.h.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_errors.h"
#include "platform/host_file_system.h"
#include "platform/services.h"

namespace quipdex::platform {

// ---- Files -------------------------------------------------------------------------------

// The error table: what the errno `hostError` means for a call of those kinds (host_errors.h).
DosMeaning meaningOf(int hostError, unsigned calls);

// Drive C: is the host's root; its current directory is the working directory. Names are
// matched component by component, exactly first and then ignoring ASCII case.
class LinuxFileSystem final : public HostFileSystem {
 public:
  int currentDrive() override;
  bool driveExists(int drive) override;
  Answer currentDirectory(int drive, std::string& directory) override;
  Answer open(const std::string& name, Access access, HostEntry& entry) override;
  bool lockedByOther(Handle handle, bool writing) override;
  Answer createUnnamed(const std::string& name) override;
  Answer createTemporary(const std::string& temporary) override;
  Answer nameFile(Handle handle, const std::string& name) override;
  void discard(Handle handle) override;
  Answer lockTurn(Handle handle, std::uint32_t milliseconds) override;
  Answer lockDirectory(const std::string& name, std::uint32_t milliseconds) override;
  Answer read(Handle handle, std::uint8_t* into, std::size_t count) override;
  Answer write(Handle handle, const std::uint8_t* from, std::size_t count) override;
  Answer size(Handle handle) override;
  Answer cut(Handle handle, std::uint64_t at) override;
  Answer seek(Handle handle, std::int64_t offset, Origin origin) override;
  void appendAtEnd(Handle handle) override;
  Answer close(Handle handle) override;
  Answer lookUp(const std::string& name, HostEntry& entry) override;
  Answer remove(const std::string& name) override;
  Answer findFirst(const std::string& name, std::string& found, HostEntry& entry) override;
  void pause(std::uint32_t microseconds) override;
  std::uint64_t randomNumber() override;

 private:
  // Where a prepared name lands on the host.
  struct Resolved {
    std::string path;  // host path of the entry, or where a new one would be made
    bool exists = false;
    struct stat st {};

    // The directory that holds the entry, and the entry's name as that directory holds it.
    std::string directory() const;
    std::string_view name() const { return std::string_view(path).substr(path.rfind('/') + 1); }
  };

  Answer resolve(const std::string& name, Resolved& out, bool anyCase = true);
  Answer findEntry(const std::string& directory, std::string_view component, bool anyCase,
                   Resolved& out, bool knownMissing = false);
  Answer placeOf(const std::string& name, std::string& path);
  int openForWriting(std::string path, int flags) const;
  void removeLeftovers(const std::string& directory);
  int linkDescriptor(int fd, const std::string& path) const;
  bool isLink(const std::string& path) const;
  int renameNew(const std::string& from, const std::string& to) const;
  std::string& made(int fd);
  Answer failWith(int hostError, unsigned calls);
  std::string callPath(const std::string& path) const;

  std::string workingDirectory_;          // as currentDirectory reports it, once read
  std::string workingPrefix_;             // the same as a host path ending in "/", once read
  std::vector<std::string> temporaries_;  // by descriptor: a new file's temporary name
  std::string cleanedDirectory_;          // where killed runs' leftovers were removed last
};

// ---- Screen ------------------------------------------------------------------------------

// The controlling terminal, driven with ANSI sequences; its window as TIOCGWINSZ gives it.
// Without one (or from a background job) there is no screen: no size, the cursor at the top
// left, nothing shown.
class LinuxScreen final : public Video {
 public:
  LinuxScreen();
  ~LinuxScreen() override;

  int columns() override { return columns_; }
  int rows() override { return rows_; }
  void readCursor(int& row, int& column) override;
  void setCursorPosition(int row, int column) override;
  void scrollUp(int lines, int top, int bottom) override;
  void writeRepeated(std::uint8_t byte, int count) override;
  void putCell(int row, int column, std::uint8_t byte) override;

  // Sends what waits for the terminal.
  void flush();

 private:
  bool queryCursor();
  void moveTerminalCursor(int row, int column);
  void restoreTerminalCursor();
  void useDefaultRendition();

  int tty_ = -1;
  int rows_ = 0;  // the window, 0 by 0 when it gives no size
  int columns_ = 0;
  int cursorRow_ = 0;  // the BIOS cursor
  int cursorColumn_ = 0;
  bool cursorKnown_ = false;  // the terminal answered the position report
  int terminalRow_ = -1;      // where the terminal's own cursor stands, -1 when unsure
  int terminalColumn_ = -1;
  bool defaultRendition_ = false;  // SGR 0 has been sent
  std::string out_;                // sequences waiting for the terminal
};

// ---- Process -----------------------------------------------------------------------------

class LinuxProcess final : public Process {
 public:
  LinuxProcess(int argc, char** argv, LinuxScreen& screen);
  ~LinuxProcess() override;

  std::string commandTail() override { return tail_; }
  bool isConsole(int handle) override;
  void writeStandardOutput(std::string_view bytes) override;
  bool breakChecking() override { return breakChecking_; }
  void setBreakChecking(bool on) override;
  void flushKeyboard() override;
  std::uint8_t readKeyUnechoed() override;
  void pause(int milliseconds) override;

 private:
  std::string tail_;
  LinuxScreen& screen_;
  bool breakChecking_ = true;
};

}  // namespace quipdex::platform
