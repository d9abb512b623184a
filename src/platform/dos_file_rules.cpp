#include "platform/dos_file_rules.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_bytes.h"
#include "platform/temporary_names.h"

namespace quipdex::platform {

struct DosFileRules::OpenHandle {
  std::uint64_t position = 0;  // the position the caller sees
  std::size_t aheadFill = 0;   // the read-ahead block, while this handle has it
  std::size_t aheadPosition = 0;
  std::size_t aheadWanted = kReadAhead;  // a block that holds the whole file when it is small
  NewFile* newFile = nullptr;            // the file was made by create and has no name yet
  bool written = false;                  // a write (or a cut) went through this handle
  bool writeFailed = false;              // a write took fewer bytes than given, or failed
};

// A file that create made and that has no name yet. Until it gets one, an open of its name
// finds it here.
struct DosFileRules::NewFile {
  NewFile(const std::string& name, Handle handle, bool unnamed)
      : name(name), handle(handle), unnamed(unnamed) {}

  std::string name;      // the name it gets
  Handle handle;         // the host's handle, held also while the caller has none on it
  bool unnamed;          // the host's unnamed file, else a temporary of the rules' own
  bool open = true;      // the caller has a handle on it
  bool appends = false;  // writes on it go to the end of the file
};

namespace {

// Whether a failure to have a turn of some kind ends the run: only a wait that ran out does.
// Anything else (no lock there, a file that cannot be opened for one, a full handle table)
// leaves the run without that turn, and what it meets next answers for itself.
bool endsTheRun(const Answer& answer) {
  return answer.error == kAccessDenied && answer.extended == kLockViolation;
}

}  // namespace

DosFileRules::DosFileRules(HostFileSystem& host) : host_(host) {}

DosFileRules::~DosFileRules() {
  endTurn();
  while (!newFiles_.empty()) {
    NewFile& file = *newFiles_.back();
    const OpenHandle* h = handleOf(file.handle);
    const bool written = h != nullptr && h->newFile == &file && h->written;
    if (h != nullptr && h->writeFailed) {
      host_.discard(file.handle);
      forget(file);
    } else {
      nameNewFile(file, written);
    }
  }
  for (std::size_t handle = 0; handle < handles_.size(); ++handle) {
    if (handles_[handle]) host_.close(static_cast<Handle>(handle));
  }
}

DosFileRules::OpenHandle* DosFileRules::handleOf(Handle handle) {
  return handle < handles_.size() ? handles_[handle].get() : nullptr;
}

DosFileRules::OpenHandle& DosFileRules::adopt(Handle handle) {
  if (handles_.size() <= handle) handles_.resize(std::size_t{handle} + 1);
  handles_[handle] = std::make_unique<OpenHandle>();
  return *handles_[handle];
}

// ---- Refusals and waits ------------------------------------------------------------------------

// Whether the prepared name has an empty component (two separators in a row, or one at the
// end) among those written after its drive's current directory, which is the host's own
// spelling (on Linux a "/" there stands for a backslash in a host name). No DOS directory has
// such an entry, and on some hosts the name would reach a network server or a device
// namespace (names such as \\SERVER\SHARE, \\?\C: and \\.\CON): no host is ever handed one.
bool DosFileRules::hasEmptyComponent(const std::string& name) const {
  if (name.size() < 3) return false;
  std::size_t from = 2;  // the root's separator
  const int drive = toCapital(name[0]) - 'A';
  if (drive >= 0 && drive < static_cast<int>(currentDirectories_.size())) {
    const std::string& current = currentDirectories_[static_cast<std::size_t>(drive)];
    if (!current.empty() && name.size() > 3 + current.size() &&
        name.compare(3, current.size(), current) == 0 && isSeparator(name[3 + current.size()])) {
      from = 3 + current.size();
    }
  }
  for (std::size_t i = from + 1; i < name.size(); ++i) {
    if (isSeparator(name[i]) && isSeparator(name[i - 1])) return true;
  }
  return name.size() > from + 1 && isSeparator(name.back());
}

// What DOS refuses to open as a file, or to write or remove: anything but a disk file, and a
// read-only file for writing.
bool DosFileRules::refuses(const HostEntry& entry, bool writing) {
  return entry.kind != HostEntry::Kind::diskFile ||
         (writing && (entry.attributes & kReadOnlyAttribute) != 0);
}

// Another run holds a file for a moment only (while it probes for locks, or gives a new file
// its name), even on a busy machine; a real lock or deny mode stays. So a hold is tried again
// after pauses that grow from a quarter of a millisecond to 16 ms, about 112 ms in all,
// before its answer stands.
bool DosFileRules::waitedFor(int attempt) {
  if (attempt == kWaits) return false;
  host_.pause(250u << std::min(attempt, 6));
  return true;
}

bool DosFileRules::heldByOther(const Answer& answer) {
  return answer.error == kAccessDenied &&
         (answer.extended == kLockViolation || answer.extended == kSharingViolation);
}

// The host call, tried again while another process holds the file for a moment.
template <typename HostCall>
Answer DosFileRules::waitedOut(HostCall call) {
  for (int attempt = 0;; ++attempt) {
    const Answer answer = call();
    if (!heldByOther(answer) || !waitedFor(attempt)) return answer;
  }
}

// Opens an existing file on the host as DOS would: a directory, a device or (for writing)
// a read-only file is refused, and so is a file that another process holds locked for longer
// than a moment.
Answer DosFileRules::openOnHost(const std::string& name, Access access, HostEntry& entry) {
  const bool writing = access != Access::read;
  const Answer opened = waitedOut([&] { return host_.open(name, access, entry); });
  if (!opened.ok()) return opened;
  const auto handle = static_cast<Handle>(opened.value);
  if (refuses(entry, writing)) {
    host_.close(handle);
    return failure(kAccessDenied, kAccessDenied);
  }
  for (int attempt = 0; host_.lockedByOther(handle, writing);) {
    if (!waitedFor(attempt++)) {
      host_.close(handle);
      return failure(kAccessDenied, kLockViolation);
    }
  }
  return opened;
}

// A new file under a temporary name of the program's own beside `name`, from the host's
// random source: another name when one is taken, and a full directory when none is left.
Answer DosFileRules::makeTemporary(const std::string& name) {
  const std::string directory = name.substr(0, name.find_last_of("\\/") + 1);
  for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
    const std::string temporary = directory + temporaryLeaf(host_.randomNumber());
    const Answer made = waitedOut([&] { return host_.createTemporary(temporary); });
    if (made.ok() || made.error != kFileExists) return made;
  }
  return failure(kAccessDenied, kCannotMakeEntry);
}

// Cuts the file at the handle's position, unless it already ends there (a new one always
// does): a cut costs the host a journal entry.
Answer DosFileRules::cutHere(Handle handle) {
  const Answer at = host_.seek(handle, 0, Origin::current);
  if (!at.ok()) return at;
  if (const Answer size = host_.size(handle); size.ok() && size.value == at.value) return {};
  return host_.cut(handle, at.value);
}

void DosFileRules::forget(NewFile& file) {
  if (OpenHandle* h = handleOf(file.handle); h != nullptr && h->newFile == &file) {
    handles_[file.handle].reset();
  }
  std::erase_if(newFiles_, [&](const auto& f) { return f.get() == &file; });
}

// ---- Drives and entries ------------------------------------------------------------------------

bool DosFileRules::driveExists(int drive) {
  if (drive < 0 || drive >= static_cast<int>(drives_.size())) return false;
  Drive& known = drives_[static_cast<std::size_t>(drive)];
  if (known == Drive::unasked) known = host_.driveExists(drive) ? Drive::present : Drive::missing;
  return known == Drive::present;
}

Answer DosFileRules::currentDirectory(int drive, std::string& directory) {
  if (!driveExists(drive)) return failure(kInvalidDrive, kInvalidDrive);
  const Answer answer = host_.currentDirectory(drive, directory);
  if (answer.ok()) currentDirectories_[static_cast<std::size_t>(drive)] = directory;
  return answer;
}

Answer DosFileRules::remove(const std::string& name) {
  if (hasEmptyComponent(name)) return failure(kPathNotFound, kPathNotFound);
  HostEntry entry;
  if (const Answer found = host_.lookUp(name, entry); !found.ok()) return found;
  if (refuses(entry, true)) return failure(kAccessDenied, kAccessDenied);
  return waitedOut([&] { return host_.remove(name); });
}

// A search for normal files shows a disk file that is neither hidden nor system.
Answer DosFileRules::findFirst(const std::string& name, std::string& found) {
  if (hasEmptyComponent(name)) return failure(kPathNotFound, kPathNotFound);
  HostEntry entry;
  if (const Answer search = host_.findFirst(name, found, entry); !search.ok()) return search;
  if (entry.kind != HostEntry::Kind::diskFile ||
      (entry.attributes & (kHiddenAttribute | kSystemAttribute)) != 0) {
    found.clear();
    return failure(kFileNotFound, kFileNotFound);
  }
  return {};
}

// ---- New files ---------------------------------------------------------------------------------

// A new file that no handle of the caller is on, under the name it was made with: the file
// layer reopens a file it made under that very name.
DosFileRules::NewFile* DosFileRules::newFileNamed(const std::string& name) {
  for (const auto& file : newFiles_) {
    if (!file->open && file->name == name) return file.get();
  }
  return nullptr;
}

// A new file, out of sight until its naming at the close, which settles whether the name
// is taken by then: an unnamed file of the host's where it has them, else a temporary.
Answer DosFileRules::create(const std::string& name) {
  if (hasEmptyComponent(name)) return failure(kPathNotFound, kPathNotFound);
  Answer made{0, kNotSupported};
  if (!unnamedUnnamable_) made = waitedOut([&] { return host_.createUnnamed(name); });
  const bool unnamed = made.ok();
  if (made.error == kNotSupported) made = makeTemporary(name);
  if (!made.ok()) return made;
  const auto handle = static_cast<Handle>(made.value);
  newFiles_.push_back(std::make_unique<NewFile>(name, handle, unnamed));
  adopt(handle).newFile = newFiles_.back().get();
  return made;
}

// Gives the new file its name. When someone else gave a file that name in the meantime, the
// file stays theirs when nothing was written; written contents go into it, at its end for a
// handle that appends, over it otherwise, as into a file that was there at the open. An
// unnamed file that the host cannot name is moved into a temporary first, and the run's later
// new files are temporaries from the start.
Answer DosFileRules::nameNewFile(NewFile& file, bool written) {
  Answer answer{};
  for (int attempt = 0; answer.ok(); ++attempt) {
    const Answer named = waitedOut([&] { return host_.nameFile(file.handle, file.name); });
    if (named.ok()) {
      forget(file);
      return {};
    }
    if (named.error == kNotSupported && file.unnamed) {
      unnamedUnnamable_ = true;
      answer = moveToTemporary(file);
      continue;
    }
    if (named.error != kFileExists) {
      answer = named;
    } else if (written) {
      answer = copyInto(file, file.appends);
      // Theirs may go again before the copy opens it (another run deletes a stale reply):
      // the name is then tried again, a few times at most.
      if (answer.error == kFileNotFound && attempt < 3) {
        answer = {};
        continue;
      }
    }
    break;
  }
  host_.discard(file.handle);
  forget(file);
  return answer;
}

// The unnamed file's bytes into a temporary beside its name, which takes its place.
Answer DosFileRules::moveToTemporary(NewFile& file) {
  const Answer made = makeTemporary(file.name);
  if (!made.ok()) return made;
  const auto temporary = static_cast<Handle>(made.value);
  if (const Answer copied = copyBytes(file.handle, temporary); !copied.ok()) {
    host_.discard(temporary);
    return copied;
  }
  if (OpenHandle* h = handleOf(file.handle); h != nullptr && h->newFile == &file) {
    handles_[file.handle].reset();
  }
  host_.discard(file.handle);
  file.handle = temporary;
  file.unnamed = false;
  return {};
}

// The new file's bytes into the file of its name: at its end, or over it. A copy that the
// disk does not take whole is a general failure.
Answer DosFileRules::copyInto(NewFile& file, bool atEnd) {
  HostEntry entry;
  const Answer opened = openOnHost(file.name, Access::write, entry);
  if (!opened.ok()) return opened;
  const auto target = static_cast<Handle>(opened.value);
  if (atEnd) host_.appendAtEnd(target);
  Answer answer = copyBytes(file.handle, target);
  if (answer.ok() && !atEnd) answer = cutHere(target);
  host_.close(target);
  return answer;
}

// Every byte of one file, from its start, written at the other's position.
Answer DosFileRules::copyBytes(Handle from, Handle to) {
  if (const Answer at = host_.seek(from, 0, Origin::start); !at.ok()) return at;
  std::uint8_t bytes[4096];
  for (;;) {
    const Answer got = host_.read(from, bytes, sizeof bytes);
    if (!got.ok()) return got;
    if (got.value == 0) return {};
    const Answer put = host_.write(to, bytes, got.value);
    if (!put.ok()) return put;
    if (put.value != got.value) return failure(kFailedOnDriveFault, kGeneralFailure);
  }
}

// ---- The rotation's turn -----------------------------------------------------------------------

// The turn's lock on the file of that name, opened for it alone: kFileNotFound when there is
// none, kNotSupported when it cannot be opened so or takes no lock.
Answer DosFileRules::turnOnFile(const std::string& name) {
  HostEntry entry;
  const Answer opened = host_.open(name, Access::readWrite, entry);
  if (!opened.ok()) {
    if (opened.error == kFileNotFound) return opened;
    return failure(kNotSupported, kNotSupported);
  }
  const auto handle = static_cast<Handle>(opened.value);
  if (entry.kind != HostEntry::Kind::diskFile) {
    host_.close(handle);
    return failure(kNotSupported, kNotSupported);
  }
  fileTurn_ = handle;
  return heldTurn(host_.lockTurn(handle, kTurnWait), fileTurn_);
}

// The answer of a turn's lock on `held`, which is given back unless it was had.
Answer DosFileRules::heldTurn(Answer locked, Handle& held) {
  if (locked.ok()) return {};
  host_.close(held);
  held = kNoHandle;
  if (!endsTheRun(locked)) return failure(kNotSupported, kNotSupported);
  return locked;
}

// The turn on the position file where it is there and may be opened for writing: a lock that
// network file systems carry between machines. Before it is there (or where it cannot carry
// one), its directory's turn, which may hold on this machine only; once that is had, the file
// is looked for again, as the run before may have made it meanwhile. A turn that the host
// cannot have there leaves the run without it, as one run alone.
Answer DosFileRules::takeTurn(const std::string& name) {
  endTurn();
  if (hasEmptyComponent(name)) return failure(kPathNotFound, kPathNotFound);
  const Answer onFile = turnOnFile(name);
  if (onFile.ok() || (onFile.error != kFileNotFound && onFile.error != kNotSupported)) {
    return onFile;
  }
  const Answer directory = host_.lockDirectory(name, kTurnWait);
  if (directory.ok()) {
    directoryTurn_ = static_cast<Handle>(directory.value);
  } else if (endsTheRun(directory)) {
    return directory;
  }
  if (onFile.error == kFileNotFound) {
    if (const Answer again = turnOnFile(name);
        !again.ok() && again.error != kFileNotFound && again.error != kNotSupported) {
      endTurn();
      return again;
    }
  }
  return {};
}

void DosFileRules::endTurn() {
  for (Handle* held : {&fileTurn_, &directoryTurn_}) {
    if (*held != kNoHandle) host_.close(*held);
    *held = kNoHandle;
  }
}

// ---- Opening and closing -----------------------------------------------------------------------

Answer DosFileRules::open(const std::string& name, Access access) {
  if (NewFile* file = newFileNamed(name)) {
    file->open = true;  // never written yet, so still at its start
    adopt(file->handle).newFile = file;
    return {file->handle, kNoError};
  }
  if (hasEmptyComponent(name)) return failure(kPathNotFound, kPathNotFound);
  HostEntry entry;
  const Answer opened = openOnHost(name, access, entry);
  if (!opened.ok()) return opened;
  // A small file is read in one block of its size, in whole sectors, which spares the heap a
  // large block.
  adopt(static_cast<Handle>(opened.value)).aheadWanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(kReadAhead, (entry.size / kSector + 1) * kSector));
  return opened;
}

Answer DosFileRules::close(Handle handle) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr) return failure(kInvalidHandle, kInvalidHandle);
  if (aheadOwner_ == handle) aheadOwner_ = kNoHandle;
  NewFile* file = h->newFile;
  if (file == nullptr) {
    handles_[handle].reset();
    return host_.close(handle);
  }
  const bool written = h->written;
  const bool failed = h->writeFailed;
  handles_[handle].reset();
  file->open = false;
  if (failed) {  // the file never appears
    host_.discard(handle);
    forget(*file);
    return {};
  }
  return written ? nameNewFile(*file, true) : Answer{};
}

void DosFileRules::appendAtEnd(Handle handle) {
  if (OpenHandle* h = handleOf(handle)) {
    dropReadAhead(handle, *h);
    host_.appendAtEnd(handle);
    if (h->newFile != nullptr) h->newFile->appends = true;
  }
}

// ---- Reading, writing, seeking -----------------------------------------------------------------

// Gives the host's handle back the position the caller sees, before anything but a read.
void DosFileRules::dropReadAhead(Handle handle, OpenHandle& h) {
  if (h.aheadPosition < h.aheadFill) {
    host_.seek(handle, static_cast<std::int64_t>(h.position), Origin::start);
  }
  h.aheadFill = 0;
  h.aheadPosition = 0;
}

Answer DosFileRules::read(Handle handle, std::uint8_t* into, std::uint16_t count) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr) return failure(kInvalidHandle, kInvalidHandle);
  if (aheadOwner_ != handle) {  // one block serves one handle at a time
    if (OpenHandle* previous = handleOf(aheadOwner_)) dropReadAhead(aheadOwner_, *previous);
    aheadOwner_ = handle;
    h->aheadFill = 0;
    h->aheadPosition = 0;
  }
  if (h->aheadFill - h->aheadPosition >= count) {  // the usual case: all of it read ahead
    std::memcpy(into, ahead_.get() + h->aheadPosition, count);
    h->aheadPosition += count;
    h->position += count;
    return {count, kNoError};
  }
  std::size_t done = 0;
  bool atEnd = false;  // a read that gives less than asked ends at the end of the file
  while (done < count) {
    if (h->aheadPosition == h->aheadFill) {
      if (atEnd) break;
      // Taken from the heap at the first read: only the pages that reads fill get touched.
      if (aheadSize_ < h->aheadWanted) {
        ahead_ = std::make_unique_for_overwrite<std::uint8_t[]>(h->aheadWanted);
        aheadSize_ = h->aheadWanted;
      }
      const Answer got = host_.read(handle, ahead_.get(), aheadSize_);
      if (!got.ok()) return got;
      if (got.value == 0) break;
      h->aheadFill = static_cast<std::size_t>(got.value);
      h->aheadPosition = 0;
      atEnd = h->aheadFill < aheadSize_;
    }
    const std::size_t n = std::min<std::size_t>(count - done, h->aheadFill - h->aheadPosition);
    std::memcpy(into + done, ahead_.get() + h->aheadPosition, n);
    h->aheadPosition += n;
    done += n;
  }
  h->position += done;
  return {done, kNoError};
}

Answer DosFileRules::write(Handle handle, const std::uint8_t* from, std::uint16_t count) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr) return failure(kInvalidHandle, kInvalidHandle);
  dropReadAhead(handle, *h);
  h->written = true;
  if (count == 0) return cutHere(handle);
  const Answer put = host_.write(handle, from, count);
  if (!put.ok() || put.value < count) h->writeFailed = true;
  if (!put.ok()) return put;
  h->position += put.value;
  return put;
}

Answer DosFileRules::seek(Handle handle, std::int64_t offset, Origin origin) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr) return failure(kInvalidHandle, kInvalidHandle);
  dropReadAhead(handle, *h);
  const Answer at = host_.seek(handle, offset, origin);
  if (!at.ok()) return at;
  h->position = at.value;
  return at;
}

}  // namespace quipdex::platform
