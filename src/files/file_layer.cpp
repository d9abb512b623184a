#include "files/file_layer.h"

#include <cstring>
#include <utility>

#include "errors/failure.h"
#include "files/drive_faults.h"
#include "files/line_scanner.h"
#include "files/names.h"
#include "platform/dos_bytes.h"

namespace quipdex {

namespace {

using platform::Access;
using platform::Answer;

constexpr std::size_t kAppendWindow = 128;

Access accessFor(FileMode mode) {
  switch (mode) {
    case FileMode::read:
      return Access::read;
    case FileMode::write:
      return Access::write;
    case FileMode::append:
      break;
  }
  return Access::readWrite;
}

bool isLockOrSharing(std::uint16_t extendedError) {
  return extendedError == platform::kSharingViolation || extendedError == platform::kLockViolation;
}

// The error number of a refused write, or of a failed close of a written file.
ErrorNumber refusalNumber(const Answer& refused) {
  const std::uint16_t extended = refused.extended;
  if (refused.error == platform::kFailedOnDriveFault) return driveFaultNumber(extended);
  if (refused.error == platform::kAccessDenied && isLockOrSharing(extended)) {
    return kPermissionDenied;
  }
  if (refused.error == platform::kAccessDenied && extended == platform::kCannotMakeEntry) {
    return kTooManyFiles;  // a full directory, as when a file is created
  }
  return kPathFileAccessError;
}

}  // namespace

// ---- Records ---------------------------------------------------------------------------------

OpenFile& FileLayer::record(int number) {
  if (number < 1 || number > 255 || !files_[number]) raiseError(kBadFileNameOrNumber);
  return *files_[number];
}

// The first open record of the same file, or nullptr. Stops once every open record is seen.
const OpenFile* FileLayer::openRecordOf(const std::string& preparedName) const {
  int left = openCount_;
  for (int number = 1; left > 0 && number <= 255; ++number) {
    if (!files_[number]) continue;
    --left;
    if (samePreparedName(files_[number]->preparedName, preparedName)) return files_[number].get();
  }
  return nullptr;
}

// Closes the file's handle and frees its number; returns the answer of the close.
Answer FileLayer::closeRecord(int number) {
  const Answer closed = dos_.close(files_[number]->handle);
  files_[number].reset();
  --openCount_;
  return closed;
}

// ---- Opening ---------------------------------------------------------------------------------

void FileLayer::openFile(std::string_view name, int number, FileMode mode) {
  if (number < 1 || number > 255 || name.empty()) raiseError(kBadFileNameOrNumber);
  PreparedName prepared = prepareName(dos_, name);
  if (prepared.pattern) raiseError(kBadFileName);
  if (files_[number]) raiseError(kFileAlreadyOpen);
  // Records of one file are all in read mode, or there is only one: the first tells.
  if (const OpenFile* other = openRecordOf(prepared.path);
      other != nullptr && !(mode == FileMode::read && other->mode == FileMode::read)) {
    raiseError(kFileAlreadyOpen);
  }

  auto file = std::make_unique<OpenFile>();
  file->mode = mode;
  file->preparedName = std::move(prepared.path);
  const std::string& path = file->preparedName;
  bool missing = false;
  openExisting(*file, path, missing);
  if (missing) createMissing(*file, path);
  if (mode == FileMode::write) file->cutPending = true;
  if (mode == FileMode::append) findAppendPosition(*file);
  files_[number] = std::move(file);
  ++openCount_;
}

// Asks for the existing file and goes on by the open table; `missing` when it is not there
// and the mode creates it.
void FileLayer::openExisting(OpenFile& file, const std::string& name, bool& missing) {
  const Answer answer = dos_.open(name, accessFor(file.mode));
  if (answer.ok()) {
    file.handle = static_cast<platform::Handle>(answer.value);
    return;
  }
  switch (answer.error) {
    case platform::kFileNotFound:
      if (file.mode == FileMode::read) raiseError(kFileNotFound);
      missing = true;
      return;
    case platform::kPathNotFound:
      raiseError(kPathNotFound);
    case platform::kNoHandleLeft:
      raiseError(kTooManyFiles);
    case platform::kAccessDenied:
      reopenAfterDenial(file, name, answer);
      return;
    case platform::kFailedOnDriveFault:
      raiseDriveFault(answer);
    default:
      switch (file.mode) {
        case FileMode::read:
          raiseError(kFileNotFound);
        case FileMode::write:
          raiseError(kTooManyFiles);
        case FileMode::append:
          raiseError(kPathFileAccessError);
      }
  }
}

// Access was denied: kPermissionDenied for a sharing or lock violation, else
// kPathFileAccessError; in append mode only after a write-only attempt that is denied too, or
// that succeeds and is closed again.
void FileLayer::reopenAfterDenial(OpenFile& file, const std::string& name, const Answer& denied) {
  if (isLockOrSharing(denied.extended)) raiseError(kPermissionDenied);
  if (file.mode != FileMode::append) raiseError(kPathFileAccessError);
  const Answer retry = dos_.open(name, Access::write);
  if (retry.ok()) {
    dos_.close(static_cast<platform::Handle>(retry.value));
    raiseError(kPathFileAccessError);
  }
  if (retry.error == platform::kFailedOnDriveFault) raiseDriveFault(retry);
  if (retry.error == platform::kAccessDenied && isLockOrSharing(retry.extended)) {
    raiseError(kPermissionDenied);
  }
  raiseError(kPathFileAccessError);
}

// Write and append mode: the missing file is created empty, then opened.
void FileLayer::createMissing(OpenFile& file, const std::string& name) {
  const ErrorNumber otherFailure =
      file.mode == FileMode::write ? kTooManyFiles : kPathFileAccessError;
  const Answer created = dos_.create(name);
  if (!created.ok()) {
    if (created.error == platform::kFailedOnDriveFault) raiseDriveFault(created);
    if (created.error != platform::kAccessDenied) raiseError(otherFailure);
    raiseError(created.extended == platform::kCannotMakeEntry ? kTooManyFiles
                                                              : kPathFileAccessError);
  }
  dos_.close(static_cast<platform::Handle>(created.value));
  const Answer opened = dos_.open(name, accessFor(file.mode));
  if (opened.ok()) {
    file.handle = static_cast<platform::Handle>(opened.value);
    return;
  }
  if (opened.error == platform::kFailedOnDriveFault) raiseDriveFault(opened);
  if (opened.error == platform::kAccessDenied) reopenAfterDenial(file, name, opened);
  raiseError(otherFailure);
}

// Append mode: writing starts at the first 1Ah among the last 128 bytes, else at the end.
void FileLayer::findAppendPosition(OpenFile& file) {
  const Answer end = dos_.seek(file.handle, 0, platform::Origin::end);
  if (!end.ok()) failAppend(file, end);
  const std::uint64_t length = end.value;
  std::uint64_t position = length;
  if (length > 0) {
    const std::uint64_t from = length > kAppendWindow ? length - kAppendWindow : 0;
    const Answer at =
        dos_.seek(file.handle, static_cast<std::int64_t>(from), platform::Origin::start);
    if (!at.ok()) failAppend(file, at);
    std::uint8_t tail[kAppendWindow];
    std::size_t got = 0;
    while (got < length - from) {
      const Answer read =
          dos_.read(file.handle, tail + got, static_cast<std::uint16_t>(length - from - got));
      if (!read.ok()) failAppend(file, read);
      if (read.value == 0) break;
      got += read.value;
    }
    if (const void* mark = std::memchr(tail, kEndOfFile, got)) {
      position = from + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(mark) - tail);
    }
    const Answer back =
        dos_.seek(file.handle, static_cast<std::int64_t>(position), platform::Origin::start);
    if (!back.ok()) failAppend(file, back);
  }
  if (position == length) dos_.appendAtEnd(file.handle);
}

// A failure while the append position is found closes the file again.
void FileLayer::failAppend(OpenFile& file, const Answer& failed) {
  dos_.close(file.handle);
  raiseError(failed.error == platform::kFailedOnDriveFault ? driveFaultNumber(failed.extended)
                                                           : kPathFileAccessError);
}

// ---- Reading ---------------------------------------------------------------------------------

std::string FileLayer::readLine(int number) {
  OpenFile& file = record(number);
  if (file.mode != FileMode::read) raiseError(kInputPastEnd);
  std::string line;
  if (scanLines(dos_, file, 1, line, true, blocks_) == 0) raiseError(kInputPastEnd);
  return line;
}

std::uint64_t FileLayer::readLines(int number, std::uint64_t count, std::string& held) {
  OpenFile& file = record(number);
  if (file.mode != FileMode::read) raiseError(kInputPastEnd);
  return scanLines(dos_, file, count, held, false, blocks_);
}

bool FileLayer::atEnd(int number) {
  OpenFile& file = record(number);
  if (file.mode != FileMode::read) raiseError(kBadFileMode);
  return atEndOfData(dos_, file);
}

// ---- Writing ---------------------------------------------------------------------------------

void FileLayer::writeLine(int number, std::string_view text) {
  OpenFile& file = record(number);
  if (file.mode == FileMode::read) raiseError(kBadFileMode);
  const auto add = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t room = kFileBufferSize - file.position;
      const std::size_t n = bytes.size() < room ? bytes.size() : room;
      std::memcpy(file.buffer + file.position, bytes.data(), n);
      file.position += n;
      bytes.remove_prefix(n);
      if (file.position == kFileBufferSize) transfer(number, file);
    }
  };
  add(text);
  add("\r\n");
}

// Moves the waiting bytes to the file. A failed transfer closes the file before it raises.
void FileLayer::transfer(int number, OpenFile& file) {
  const Answer written =
      dos_.write(file.handle, file.buffer, static_cast<std::uint16_t>(file.position));
  if (written.ok() && written.value == file.position) {
    file.overwrote = file.overwrote || file.position > 0;
    file.position = 0;
    return;
  }
  if (file.cutPending && file.position > 0 &&
      (file.overwrote || (written.ok() && written.value > 0))) {
    // New text went over the old: the file ends with what of it went, as if the old contents
    // had been cut first. When nothing went, the old contents stay whole.
    dos_.write(file.handle, nullptr, 0);
  }
  closeRecord(number);
  if (written.ok()) raiseError(kDiskFull);
  raiseError(refusalNumber(written));
}

void FileLayer::closeAllFiles() {
  for (int number = 1; openCount_ > 0 && number <= 255; ++number) {
    if (!files_[number]) continue;
    OpenFile& file = *files_[number];
    if (file.mode != FileMode::read && file.position > 0) transfer(number, file);
    if (file.cutPending) {
      // The new lines were written over the old contents; what is left of those goes now.
      file.position = 0;
      transfer(number, file);
    }
    // Closing a written file can still fail: its name may be given only now.
    const bool written = file.mode != FileMode::read;
    const Answer closed = closeRecord(number);
    if (written && !closed.ok()) raiseError(refusalNumber(closed));
  }
}

// ---- Searching and deleting ------------------------------------------------------------------

// Whether the search found the entry. No file of that name, or no such directory, is its
// answer "not found"; any other failure of the search is raised, as the open of the same
// file would raise it, so that no failure to look passes for a file that is not there.
bool FileLayer::searched(const std::string& preparedName, std::string& found) {
  const Answer answer = dos_.findFirst(preparedName, found);
  if (answer.ok()) return true;
  switch (answer.error) {
    case platform::kFileNotFound:
    case platform::kPathNotFound:
      return false;
    case platform::kFailedOnDriveFault:
      raiseDriveFault(answer);
    case platform::kNoHandleLeft:
      raiseError(kTooManyFiles);
    case platform::kAccessDenied:
      raiseError(isLockOrSharing(answer.extended) ? kPermissionDenied : kPathFileAccessError);
    default:
      raiseError(kDeviceIoError);
  }
}

std::string FileLayer::findFile(std::string_view name) {
  const PreparedName prepared = prepareName(dos_, name);
  if (prepared.pattern) return {};
  std::string found;
  if (!searched(prepared.path, found)) return {};
  for (char& c : found)
    c = toCapital(c);
  return found;
}

void FileLayer::deleteFile(std::string_view name) {
  const PreparedName prepared = prepareName(dos_, name);
  if (prepared.pattern) raiseError(kFileNotFound);
  std::string found;
  if (!searched(prepared.path, found)) raiseError(kFileNotFound);
  removeFound(prepared.path);
}

void FileLayer::deleteFileIfThere(std::string_view name) {
  const PreparedName prepared = prepareName(dos_, name);
  if (prepared.pattern) return;
  std::string found;
  if (searched(prepared.path, found)) removeFound(prepared.path);
}

// Removes a file that the search has found. One that is gone by its removal (another
// process removed it meanwhile) has been removed as asked.
void FileLayer::removeFound(const std::string& preparedName) {
  if (openRecordOf(preparedName) != nullptr) raiseError(kFileAlreadyOpen);
  const Answer removed = dos_.remove(preparedName);
  if (removed.ok() || removed.error == platform::kFileNotFound) return;
  if (removed.error == platform::kFailedOnDriveFault) raiseDriveFault(removed);
  raiseError(removed.error == platform::kAccessDenied ? kPathFileAccessError : kFileNotFound);
}

// ---- The rotation's turn ----------------------------------------------------------------------

void FileLayer::takeTurn(std::string_view name) {
  // The one failure of a turn: another run keeps it for longer than the wait.
  if (!dos_.takeTurn(prepareName(dos_, name).path).ok()) raiseError(kPermissionDenied);
}

void FileLayer::endTurn() {
  dos_.endTurn();
}

}  // namespace quipdex
