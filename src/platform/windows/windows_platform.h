// The Windows back end of the platform layer. All Win32 calls of the program live in this
// folder, and only here is <windows.h> included; what each service promises is in
// services.h, how it maps onto Windows here. Most of what the services ask for is native on
// Windows (drive letters, attributes, share modes, error codes), so the back end is thin.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace quipdex::platform {

// A Win32 HANDLE, kept opaque here so that the header needs no <windows.h>.
using HostHandle = void*;

// ---- Files -------------------------------------------------------------------------------

// How the file services answer a failed host call: the error code, and the extended error
// that function 59h reports after it.
struct HostRefusal {
  std::uint16_t error;
  std::uint16_t extended;
};

// The error table: the answer to the Win32 error code `hostError`, for a call that creates
// a file or for any other.
HostRefusal refusalOf(std::uint32_t hostError, bool creating);

// The real drives and their per-drive current directories; names in the OEM code page,
// through the ...A file functions.
class WindowsFiles final : public DosFiles {
 public:
  WindowsFiles();
  ~WindowsFiles() override;

  int currentDrive() override;
  bool driveExists(int drive) override;
  Answer currentDirectory(int drive, std::string& directory) override;
  Answer open(const std::string& name, Access access) override;
  Answer create(const std::string& name) override;
  Answer read(Handle handle, std::uint8_t* into, std::uint16_t count) override;
  Answer write(Handle handle, const std::uint8_t* from, std::uint16_t count) override;
  Answer seek(Handle handle, std::int64_t offset, Origin origin) override;
  Answer close(Handle handle) override;
  Answer remove(const std::string& name) override;
  Answer findFirst(const std::string& name, std::string& found) override;
  std::uint16_t extendedError() override { return extendedError_; }
  void appendAtEnd(Handle handle) override;

 private:
  struct OpenHandle;
  struct NewFile;

  Answer fail(std::uint16_t error);
  Answer failWith(std::uint32_t hostError, bool creating);
  OpenHandle* handleOf(Handle handle);
  Answer adopt(HostHandle host, NewFile* newFile = nullptr);
  Answer nameNewFile(NewFile& file, HostHandle host, bool written, bool append);
  NewFile* newFileNamed(const std::string& name);
  void forget(NewFile& file);

  std::uint16_t extendedError_ = 0;
  std::vector<std::unique_ptr<OpenHandle>> handles_;  // by handle number less the first one
  std::vector<std::unique_ptr<NewFile>> newFiles_;    // made, not yet named
};

// ---- Screen ------------------------------------------------------------------------------

// The process's console (CONOUT$), whether or not standard output is redirected. Without
// one there is no screen: 25 rows of 80 columns, the cursor at the top left, nothing shown.
class WindowsScreen final : public Video {
 public:
  WindowsScreen();
  ~WindowsScreen() override;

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
  int rows_ = 25;
  int columns_ = 80;
  int top_ = 0;  // the visible window's top left in the screen buffer
  int left_ = 0;
  int cursorRow_ = 0;  // the BIOS cursor, in window coordinates
  int cursorColumn_ = 0;
};

// ---- Process -----------------------------------------------------------------------------

// The command tail exactly as the host spelt it after the program's name: the text between
// the name as the C runtime skips it and the end, in the OEM code page, at most 126 bytes.
std::string commandTailOf(std::wstring_view commandLine);

class WindowsProcess final : public Process {
 public:
  WindowsProcess();
  ~WindowsProcess() override;

  std::string commandTail() override { return tail_; }
  bool isConsole(int handle) override;
  void writeStandardOutput(std::string_view bytes) override;
  void directConsoleOutput(std::uint8_t byte) override;
  bool breakChecking() override { return breakChecking_; }
  void setBreakChecking(bool on) override;
  void flushKeyboard() override;
  std::uint8_t readKeyUnechoed() override;
  void pause(int milliseconds) override;

 private:
  std::string tail_;
  bool breakChecking_ = true;
};

// ---- All of it ---------------------------------------------------------------------------

class WindowsPlatform {
 public:
  Platform platform() { return {files_, screen_, process_}; }

 private:
  WindowsFiles files_;
  WindowsScreen screen_;
  WindowsProcess process_;
};

}  // namespace quipdex::platform
