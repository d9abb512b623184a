// The DOS and PC services that the program was written against, as one small set of
// interfaces. The core talks only to these; a back end answers them the way the DOS file
// services, the critical-error handler, the BIOS video services and the keyboard did.
// This header may hold declarations only: no back end leaks into it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quipdex::platform {

// ---- DOS file services (int 21h) -----------------------------------------------------------

// Error codes the file services answer with (AX after a failed call).
enum DosError : std::uint16_t {
  kNoError = 0x00,
  kFileNotFound = 0x02,
  kPathNotFound = 0x03,
  kNoHandleLeft = 0x04,
  kAccessDenied = 0x05,
  kInvalidHandle = 0x06,
  kInvalidDrive = 0x0F,
  kSharingViolation = 0x20,
  kLockViolation = 0x21,
  kNotSupported = 0x32,
  kFileExists = 0x50,
  kCannotMakeEntry = 0x52,
  kFailedOnDriveFault = 0x53,  // the critical-error handler answered "fail"
};

// Extended error codes of a drive fault (the critical-error code plus 13h), as function 59h
// reports them after an answer of kFailedOnDriveFault.
enum DriveFault : std::uint16_t {
  kWriteProtected = 0x13,
  kUnknownUnit = 0x14,
  kDriveNotReady = 0x15,
  kUnknownMedia = 0x1A,
  kGeneralFailure = 0x1F,
};

// The answer of one call: a value (handle, count, position), or an error code with the
// extended error that function 59h reports after it (after kFailedOnDriveFault, the drive
// fault). An answer that a host's failure gave also says where it came from: the host's own
// error number (errno, GetLastError) and the name of the host call. No user sees those, as
// the DOS texts stay what they are; tests and fault sweeps read them.
struct Answer {
  std::uint64_t value = 0;
  std::uint16_t error = kNoError;
  std::uint16_t extended = kNoError;
  int hostError = 0;
  const char* hostCall = "";
  bool ok() const { return error == kNoError; }
};

// A failure with its error code and extended error, and where a host gave it.
constexpr Answer failure(std::uint16_t error, std::uint16_t extended, int hostError = 0,
                         const char* hostCall = "") {
  return {0, error, extended, hostError, hostCall};
}

// The attribute bits of a directory entry.
enum DosAttribute : std::uint8_t {
  kReadOnlyAttribute = 0x01,
  kHiddenAttribute = 0x02,
  kSystemAttribute = 0x04,
  kArchiveAttribute = 0x20,
};

// Drives are numbered from 0 for A:.
constexpr int kDriveC = 2;

enum class Access : std::uint8_t { read, write, readWrite };
enum class Origin : std::uint8_t { start, current, end };

using Handle = std::uint16_t;

// Names handed to these services are prepared names: a drive letter, ":", a separator and
// the components, with "\" and "/" both separating. A name is bytes, compared and stored as
// they are; no character set is assumed (on a host with code pages they are bytes of the OEM
// code page, as on the PC). A file opened for writing is written in place, as on the PC. The
// services over a real host (DosFileRules, dos_file_rules.h) give two guarantees more than
// DOS gave, which the core relies on: a new file appears only with its contents, and runs
// take turns at the position file.
class DosFileServices {
 public:
  virtual ~DosFileServices() = default;

  // Function 19h: the current drive, 0 for A:; -1 when the working directory has no drive
  // letter (a network path on Windows), which no drive check then accepts.
  virtual int currentDrive() = 0;
  // Function 36h: whether the drive answers the free-space query (not FFFFh).
  virtual bool driveExists(int drive) = 0;
  // Function 47h: the current directory of a drive, without drive and leading separator;
  // kInvalidDrive for a drive that does not exist or whose directory cannot be read.
  virtual Answer currentDirectory(int drive, std::string& directory) = 0;

  // Function 3Dh, compatibility sharing: opens an existing file; value is the handle.
  virtual Answer open(const std::string& name, Access access) = 0;
  // Function 3Ch, no attributes: makes a missing file, empty; value is a read-write handle.
  virtual Answer create(const std::string& name) = 0;
  // Function 3Fh: value is the number of bytes read, 0 at the physical end. Reads may be
  // served from a block read ahead, larger than the count asked for, as a disk cache serves
  // them; every answer (the bytes, the end, an error) is the one that a read of that count
  // straight from the disk would give, also when the file grows after its open.
  virtual Answer read(Handle handle, std::uint8_t* into, std::uint16_t count) = 0;
  // Function 40h: value is the number of bytes written, fewer than given when the disk is
  // full or the file has reached its size limit. A count of 0 cuts the file at the current
  // position.
  virtual Answer write(Handle handle, const std::uint8_t* from, std::uint16_t count) = 0;
  // Function 42h: value is the new position.
  virtual Answer seek(Handle handle, std::int64_t offset, Origin origin) = 0;
  // Function 3Eh. The close of a new file after its first write can fail (it gets its name
  // then: dos_file_rules.h).
  virtual Answer close(Handle handle) = 0;
  // Function 41h.
  virtual Answer remove(const std::string& name) = 0;
  // Functions 1Ah and 4Eh with attribute 0: an entry of exactly that name that is neither
  // hidden, system, volume label nor directory. `found` is its name as the directory holds it.
  virtual Answer findFirst(const std::string& name, std::string& found) = 0;
  // Every later write on the handle lands at the end of the file, even when another process
  // appends at the same moment: neither write is lost or split by the other.
  virtual void appendAtEnd(Handle handle) = 0;

  // The rotation's turn at the position file `name`, which DOS never had (dos_file_rules.h
  // says what it guarantees): kAccessDenied with kLockViolation when another run holds it
  // for longer than the wait.
  virtual Answer takeTurn(const std::string& name) = 0;
  virtual void endTurn() = 0;
};

// ---- BIOS video services (int 10h) and the text-mode video memory --------------------------

// The host's window onto the PC screen. Rows and columns here are counted from 0, as the
// BIOS counts them, from the window's top left; the console addresses only cells inside the
// window (it keeps what lies outside). Every character written and every cell cleared gets
// attribute 07h.
class Video {
 public:
  virtual ~Video() = default;

  // Function 0Fh: the number of columns of the window, 0 when it gives none.
  virtual int columns() = 0;
  // Function 1130h: the number of rows (last row plus one), 0 when it gives none.
  virtual int rows() = 0;
  // Function 03h: the cursor of the active page.
  virtual void readCursor(int& row, int& column) = 0;
  // Function 02h.
  virtual void setCursorPosition(int row, int column) = 0;
  // Function 06h over rows top..bottom, all columns: scrolls up by `lines`; 0 clears them.
  virtual void scrollUp(int lines, int top, int bottom) = 0;
  // Function 09h: `count` copies of the byte from the cursor on; the cursor stays.
  virtual void writeRepeated(std::uint8_t byte, int count) = 0;
  // A byte written directly into the video memory of the active page.
  virtual void putCell(int row, int column, std::uint8_t byte) = 0;
};

// ---- The process: command tail, standard devices, keyboard, Ctrl-Break ---------------------

class Process {
 public:
  virtual ~Process() = default;

  // The command tail as the host gives it, without a closing carriage return; the command
  // line takes its first 126 bytes, as many as the PC's command tail holds.
  virtual std::string commandTail() = 0;
  // Function 4400h: whether the handle (0 or 1) is the console.
  virtual bool isConsole(int handle) = 0;
  // Function 40h on handle 1; direct console output (function 06h) goes this way too.
  virtual void writeStandardOutput(std::string_view bytes) = 0;
  // Function 33h: Ctrl-Break checking.
  virtual bool breakChecking() = 0;
  virtual void setBreakChecking(bool on) = 0;
  // Function 0Ch: discards every keystroke waiting.
  virtual void flushKeyboard() = 0;
  // Function 08h: waits for one keystroke, read without echo.
  virtual std::uint8_t readKeyUnechoed() = 0;
  // A pause of about this many milliseconds.
  virtual void pause(int milliseconds) = 0;
};

// What the core is given: one of each.
struct Platform {
  DosFileServices& dos;
  Video& video;
  Process& process;
};

}  // namespace quipdex::platform
