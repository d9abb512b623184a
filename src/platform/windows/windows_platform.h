// The Windows back end of the platform layer. All Win32 calls of the program live in this
// folder, and only here is <windows.h> included; what each service promises is in services.h
// and host_file_system.h, how it maps onto Windows here. Most of it is native on Windows (drive
// letters, names in any case, attributes, share modes, error codes), so the back end is
// thin. Only this folder and its tests include this header: the program takes its platform
// from host.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_errors.h"
#include "platform/host_file_system.h"
#include "platform/services.h"

namespace quipdex::platform {

// A Win32 HANDLE, kept opaque here so that the header needs no <windows.h>.
using HostHandle = void*;

// ---- Files -------------------------------------------------------------------------------

// The error table: what the Win32 error code `hostError` means for a call of those kinds
// (host_errors.h).
DosMeaning meaningOf(std::uint32_t hostError, unsigned calls);

// The real drives and their per-drive current directories; names are bytes of the OEM code
// page, handed to the ...A file functions. A handle is an index into a table of host handles.
class WindowsFileSystem final : public HostFileSystem {
 public:
  WindowsFileSystem();
  ~WindowsFileSystem() override;
  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  int currentDrive() override;
  bool driveExists(int drive) override;
  Answer currentDirectory(int drive, std::string& directory) override;
  bool findsAnySpelling() override;
  Answer pathOf(int drive, std::size_t components, std::string& path) override;
  Answer look(const std::string& name, bool attributes, HostEntry& entry,
              std::string* listed) override;
  Answer list(const std::string& directory,
              const std::function<void(std::string_view name)>& visit) override;
  Answer open(const std::string& name, Access access, HostEntry& entry) override;
  bool lockedByOther(Handle handle, bool writing) override;
  bool sameFile(Handle one, Handle other) override;
  Answer createUnnamed(const std::string& directory) override;
  Answer createTemporary(const std::string& temporary) override;
  Answer nameFile(Handle handle, const std::string& name) override;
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
  Answer remove(const std::string& name) override;
  void pause(std::uint32_t microseconds) override;
  std::uint64_t randomNumber() override;

 private:
  enum class Kind : std::uint8_t { file, mutex };
  struct Open {
    HostHandle host = nullptr;  // null: the slot is free
    Kind kind = Kind::file;
    std::string temporary;  // for a temporary: its name until its naming
  };

  Answer failWith(std::uint32_t hostError, unsigned calls, const char* call);
  Answer adopt(HostHandle host, Kind kind = Kind::file, std::string temporary = {});
  HostHandle hostOf(Handle handle) const;
  void release(Handle handle);
  static HostEntry entryOf(HostHandle host);

  std::vector<Open> handles_;  // by handle, less the first handle number
};

// ---- Screen ------------------------------------------------------------------------------

// The process's console (CONOUT$), whether or not standard output is redirected; its visible
// window is the screen's window. Without one there is no screen: no size, the cursor at the
// top left, nothing shown.
class WindowsScreen final : public Video {
 public:
  WindowsScreen();
  ~WindowsScreen() override;
  WindowsScreen(const WindowsScreen&) = delete;
  WindowsScreen& operator=(const WindowsScreen&) = delete;

  int columns() override { return columns_; }
  int rows() override { return rows_; }
  void readCursor(int& row, int& column) override;
  void setCursorPosition(int row, int column) override;
  void scrollUp(int lines, int top, int bottom) override;
  void writeRepeated(std::uint8_t byte, int count) override;
  void putCell(int row, int column, std::uint8_t byte) override;

 private:
  void fillRow(int row, int column, std::uint8_t byte, int count);

  HostHandle console_ = nullptr;  // CONOUT$, null without a console
  int rows_ = 0;                  // the visible window, 0 by 0 without a console
  int columns_ = 0;
  int top_ = 0;  // the visible window's top left in the screen buffer
  int left_ = 0;
  int cursorRow_ = 0;  // the BIOS cursor, in window coordinates
  int cursorColumn_ = 0;
};

// ---- Process -----------------------------------------------------------------------------

// The command tail exactly as the host spelt it after the program's name: the text between
// the name as the C runtime skips it and the end, in the OEM code page.
std::string commandTailOf(std::wstring_view commandLine);

class WindowsProcess final : public Process {
 public:
  WindowsProcess();
  ~WindowsProcess() override;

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
  bool breakChecking_ = true;
};

}  // namespace quipdex::platform
