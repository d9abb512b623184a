#include "platform/dos_file_rules.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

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
  bool lent = false;                     // the turn's handle, lent to the rewrite
  bool appends = false;                  // every write lands at the end: `position` is unsure
};

// A file that create made and that has no name yet. Until it gets one, an open of its name
// finds it here.
struct DosFileRules::NewFile {
  NewFile(const std::string& name, Place& place, Handle handle, bool unnamed)
      : name(name),
        path(std::move(place.path)),
        directory(std::move(place.directory)),
        handle(handle),
        unnamed(unnamed) {}

  std::string name;       // the prepared name it gets
  std::string path;       // the host path of that name
  std::string directory;  // the host path of its directory
  Handle handle;          // the host's handle, held also while the caller has none on it
  bool unnamed;           // the host's unnamed file, else a temporary of the rules' own
  bool open = true;       // the caller has a handle on it
  bool appends = false;   // writes on it go to the end of the file
  std::uint64_t end = 0;  // its size: nobody else writes it
};

namespace {

// Whether a failure to have a turn of some kind ends the run: only a wait that ran out does.
// Anything else (no lock there, a file that cannot be opened for one, a full handle table)
// leaves the run without that turn, and what it meets next answers for itself.
bool endsTheRun(const Answer& answer) {
  return answer.error == kAccessDenied && answer.extended == kLockViolation;
}

// Whether written components hold an empty one: two separators in a row, or one at either
// end. No DOS directory has such an entry, and on some hosts the name would reach a network
// server or a device namespace (names such as \\SERVER\SHARE, \\?\C: and \\.\CON): no host is
// ever handed one.
bool holdsEmptyComponent(std::string_view written) {
  if (written.empty()) return false;
  if (isSeparator(written.front()) || isSeparator(written.back())) return true;
  for (std::size_t i = 1; i < written.size(); ++i) {
    if (isSeparator(written[i]) && isSeparator(written[i - 1])) return true;
  }
  return false;
}

// Another process holds the file: a lock or a deny mode.
bool heldByOther(const Answer& answer) {
  return answer.error == kAccessDenied &&
         (answer.extended == kLockViolation || answer.extended == kSharingViolation);
}

// The components of a name, "\" and "/" both separating.
std::vector<std::string_view> componentsOf(std::string_view names) {
  std::vector<std::string_view> parts;
  while (!names.empty()) {
    const std::size_t end = names.find_first_of("\\/");
    parts.push_back(names.substr(0, end));
    if (end == std::string_view::npos) break;
    names.remove_prefix(end + 1);
  }
  return parts;
}

}  // namespace

DosFileRules::DosFileRules(HostFileSystem& host)
    : host_(host), anySpelling_(host.findsAnySpelling()) {}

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

// ---- Names -------------------------------------------------------------------------------------

// A path with one more component. Host paths take "/" between them, none after a root that
// ends in one; a "\\" there is a byte of a host name. A prepared name's directory (for a host
// that finds any spelling) ends in its own separator already.
std::string DosFileRules::joined(std::string_view directory, std::string_view component) const {
  std::string path(directory);
  const bool separated =
      !path.empty() && (path.back() == '/' || (anySpelling_ && path.back() == '\\'));
  if (!separated) path += '/';
  return path.append(component);
}

// Where the components written in a prepared name begin, after the whole components of its
// drive's current directory that it begins with (`shared` of them). Those are the host's own
// spelling, "\\" separating them, and are matched no more: on Linux a "/" in one stands for a
// backslash in a host name, so ".." climbs out of a host directory whole.
std::size_t DosFileRules::writtenFrom(const std::string& name, std::size_t& shared) const {
  shared = 0;
  const int drive = toCapital(name[0]) - 'A';
  if (drive < 0 || drive >= static_cast<int>(currentDirectories_.size())) return 3;
  const std::string& current = currentDirectories_[static_cast<std::size_t>(drive)];
  std::size_t from = 3;
  for (std::size_t at = 0; at < current.size();) {
    const std::size_t end = std::min(current.find('\\', at), current.size());
    const std::size_t length = end - at;
    if (name.compare(from, length, current, at, length) != 0 ||
        (from + length < name.size() && name[from + length] != '\\')) {
      break;
    }
    ++shared;
    from = std::min(from + length + 1, name.size());
    at = end + 1;
  }
  return from;
}

// Whether the written components of a prepared name hold an empty one.
bool DosFileRules::hasEmptyComponent(const std::string& name) const {
  if (name.size() < 3) return false;
  std::size_t shared = 0;
  const std::size_t from = writtenFrom(name, shared);
  return from < name.size() && holdsEmptyComponent(std::string_view(name).substr(from));
}

// Another spelling of the component in the host directory: an entry whose name is equal to
// it ignoring ASCII case, the first in byte order among several; empty for none. A
// directory that may be searched but not listed has none.
Answer DosFileRules::otherSpelling(const std::string& directory, std::string_view component,
                                   std::string& other) {
  other.clear();
  const Answer listed = host_.list(directory, [&](std::string_view name) {
    if (equalIgnoringCase(name, component) && (other.empty() || name < other)) other = name;
  });
  return listed.ok() || listed.error == kAccessDenied ? Answer{} : listed;
}

// The entry of one component in the host directory `place.directory`: as spelt, else in
// another spelling. Where there is none,
// `place.path` is where a new entry of the component goes, spelt as given.
Answer DosFileRules::entryIn(std::string_view component, bool attributes, Place& place) {
  place.path = joined(place.directory, component);
  const Answer found = host_.look(place.path, attributes, place.entry);
  if (found.error != kFileNotFound) return found;
  std::string other;
  if (const Answer search = otherSpelling(place.directory, component, other); !search.ok()) {
    return search;
  }
  if (other.empty() || other == component) return found;
  const std::string path = joined(place.directory, other);
  HostEntry entry;
  const Answer again = host_.look(path, attributes, entry);
  if (!again.ok()) return again;
  place.path = path;
  place.entry = entry;
  return again;
}

// Finds the entry of a prepared name, and where `listed` is asked its name as a DOS
// directory lists it: for a host that finds any spelling itself, the name whole; else its written
// components from the drive's root or current directory, each as spelt or else in another spelling.
// The whole name as spelt is looked at first, which is one look in the usual case. A missing
// directory on the way (or a file there) is kPathNotFound, and `place` then names no directory; a
// missing last entry is kFileNotFound, with the directory found and the place where a new entry of
// the name goes.
Answer DosFileRules::find(const std::string& name, bool attributes, Place& place, bool listed) {
  place = {};
  if (anySpelling_) {
    if (hasEmptyComponent(name)) return failure(kPathNotFound, kPathNotFound);
    place.path = name;
    place.directory = name.substr(0, name.find_last_of("\\/") + 1);
    return host_.look(name, attributes, place.entry, listed ? &place.listed : nullptr);
  }
  std::size_t shared = 0;
  const std::size_t from = writtenFrom(name, shared);
  if (from < name.size() && holdsEmptyComponent(std::string_view(name).substr(from))) {
    return failure(kPathNotFound, kPathNotFound);
  }
  std::string base;
  if (const Answer at = host_.pathOf(toCapital(name[0]) - 'A', shared, base); !at.ok()) {
    return at;
  }
  const std::vector<std::string_view> parts =
      componentsOf(from < name.size() ? std::string_view(name).substr(from) : "");
  if (parts.empty()) {  // the root or the current directory itself
    place.path = base;
    return host_.look(base, attributes, place.entry);
  }
  place.directory = base;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    place.directory = joined(place.directory, parts[i]);
  }
  const Answer spelt = entryIn(parts.back(), attributes, place);
  if (spelt.error != kPathNotFound) {
    if (listed && spelt.ok()) place.listed.assign(place.path, place.path.rfind('/') + 1);
    return spelt;
  }
  // Some directory on the way has another spelling, or is not there: one at a time.
  Place step;
  step.directory = std::move(base);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const Answer found = entryIn(parts[i], false, step);
    if (!found.ok() && found.error != kFileNotFound && found.error != kPathNotFound) {
      place = {};
      return found;
    }
    if (!found.ok() || step.entry.kind != HostEntry::Kind::directory) {
      place = {};
      return failure(kPathNotFound, kPathNotFound);
    }
    step.directory = std::move(step.path);
  }
  place = {};
  place.directory = std::move(step.directory);
  const Answer found = entryIn(parts.back(), attributes, place);
  if (listed && found.ok()) place.listed.assign(place.path, place.path.rfind('/') + 1);
  return found;
}

// Where a new entry of the name goes: its directory found as any name's, its last component
// as prepared, which is the spelling that the program gives the files it makes.
Answer DosFileRules::placeOfNew(const std::string& name, Place& place) {
  place = {};
  if (hasEmptyComponent(name)) return failure(kPathNotFound, kPathNotFound);
  const std::size_t last = name.find_last_of("\\/");
  if (anySpelling_) {
    place.path = name;
    place.directory = name.substr(0, last + 1);
    return {};
  }
  Place directory;
  const Answer found = find(name.substr(0, last == 2 ? 3 : last), false, directory);
  if (!found.ok() && found.error != kFileNotFound && found.error != kPathNotFound) return found;
  if (!found.ok() || directory.entry.kind != HostEntry::Kind::directory) {
    return failure(kPathNotFound, kPathNotFound);
  }
  place.directory = std::move(directory.path);
  place.path = joined(place.directory, std::string_view(name).substr(last + 1));
  return {};
}

// ---- Refusals and waits ------------------------------------------------------------------------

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

// The host call, tried again while another process holds the file for a moment.
template <typename HostCall>
Answer DosFileRules::waitedOut(HostCall call) {
  for (int attempt = 0;; ++attempt) {
    const Answer answer = call();
    if (!heldByOther(answer) || !waitedFor(attempt)) return answer;
  }
}

// Opens an existing file as DOS would: a directory, a device or (for writing) a read-only
// file is refused before it is opened, and so is what the open found the path to hold by
// then, and a file that another process holds locked for longer than a moment.
Answer DosFileRules::openFound(const Place& place, Access access, HostEntry& entry) {
  const bool writing = access != Access::read;
  if (refuses(place.entry, writing)) return failure(kAccessDenied, kAccessDenied);
  const Answer opened = waitedOut([&] { return host_.open(place.path, access, entry); });
  if (!opened.ok()) return opened;
  const auto handle = static_cast<Handle>(opened.value);
  if (entry.kind != HostEntry::Kind::diskFile) {
    host_.close(handle);
    return failure(kAccessDenied, kAccessDenied);
  }
  if (lockedForLong(handle, writing)) {
    host_.close(handle);
    return failure(kAccessDenied, kLockViolation);
  }
  return opened;
}

// Whether another process holds the open file locked in the way for longer than a moment.
bool DosFileRules::lockedForLong(Handle handle, bool writing) {
  for (int attempt = 0; host_.lockedByOther(handle, writing);) {
    if (!waitedFor(attempt++)) return true;
  }
  return false;
}

// A new file under a temporary name of the program's own in the host directory, from the
// host's random source: another name when one is taken, and a full directory when none is
// left.
Answer DosFileRules::makeTemporary(const std::string& directory) {
  for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
    const std::string temporary = joined(directory, temporaryLeaf(host_.randomNumber()));
    const Answer made = waitedOut([&] { return host_.createTemporary(temporary); });
    if (made.ok() || made.error != kFileExists) return made;
  }
  return failure(kAccessDenied, kCannotMakeEntry);
}

// Cuts the file at the handle's position, unless it already ends there: a cut costs the host
// a journal entry. Where the caller's handle is known, so is its position, and a new file's
// size too; only an appending handle's is the host's to tell.
Answer DosFileRules::cutHere(Handle handle, OpenHandle* h) {
  if (h != nullptr && !h->appends && h->newFile != nullptr) {
    if (h->newFile->end == h->position) return {};
    const Answer cut = host_.cut(handle, h->position);
    if (cut.ok()) h->newFile->end = h->position;
    return cut;
  }
  Answer at{h != nullptr ? h->position : 0, kNoError};
  if (h == nullptr || h->appends) at = host_.seek(handle, 0, Origin::current);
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
  Place place;
  if (const Answer found = find(name, true, place); !found.ok()) return found;
  if (refuses(place.entry, true)) return failure(kAccessDenied, kAccessDenied);
  return waitedOut([&] { return host_.remove(place.path); });
}

// A search for normal files shows a disk file that is neither hidden nor system.
Answer DosFileRules::findFirst(const std::string& name, std::string& found) {
  Place place;
  if (const Place* turn = turnPlaceOf(name)) {
    place = *turn;
  } else if (const Answer search = find(name, true, place, true); !search.ok()) {
    return search;
  }
  if (place.entry.kind != HostEntry::Kind::diskFile ||
      (place.entry.attributes & (kHiddenAttribute | kSystemAttribute)) != 0) {
    return failure(kFileNotFound, kFileNotFound);
  }
  found = std::move(place.listed);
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
  Place place;
  if (const Answer placed = placeOfNew(name, place); !placed.ok()) return placed;
  Answer made = failure(kNotSupported, kNotSupported);
  if (!unnamedUnnamable_) {
    made = waitedOut([&] { return host_.createUnnamed(place.directory); });
  }
  const bool unnamed = made.ok();
  if (made.error == kNotSupported) made = makeTemporary(place.directory);
  if (!made.ok()) return made;
  const auto handle = static_cast<Handle>(made.value);
  newFiles_.push_back(std::make_unique<NewFile>(name, place, handle, unnamed));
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
    const Answer named = waitedOut([&] { return host_.nameFile(file.handle, file.path); });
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
  const Answer made = makeTemporary(file.directory);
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
  Place place;
  if (const Answer found = find(file.name, true, place); !found.ok()) return found;
  HostEntry entry;
  const Answer opened = openFound(place, Access::write, entry);
  if (!opened.ok()) return opened;
  const auto target = static_cast<Handle>(opened.value);
  if (atEnd) host_.appendAtEnd(target);
  Answer answer = copyBytes(file.handle, target);
  if (answer.ok() && !atEnd) answer = cutHere(target, nullptr);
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

// The turn's lock on the file of that name, opened for writing as its rewrite opens it:
// kFileNotFound when there is none (`place` then says where it would be), kNotSupported when
// it cannot be opened so or takes no lock. While the run has the turn, the file's entry as
// found then answers the run's search for the name and its opens, and its rewrite goes
// through the turn's own handle: the run writes the very file whose turn it holds, whatever
// another program does to the name meanwhile.
Answer DosFileRules::turnOnFile(const std::string& name, Place& place) {
  if (const Answer found = find(name, true, place, true); !found.ok()) {
    return found.error == kFileNotFound ? found : failure(kNotSupported, kNotSupported);
  }
  if (place.entry.kind != HostEntry::Kind::diskFile) {
    return failure(kNotSupported, kNotSupported);
  }
  HostEntry entry;
  const Answer opened = host_.open(place.path, Access::write, entry);
  if (!opened.ok()) {
    return opened.error == kFileNotFound ? opened : failure(kNotSupported, kNotSupported);
  }
  fileTurn_ = static_cast<Handle>(opened.value);
  if (entry.kind != HostEntry::Kind::diskFile) {
    return heldTurn(failure(kNotSupported, kNotSupported));
  }
  const Answer locked = heldTurn(host_.lockTurn(fileTurn_, kTurnWait));
  if (locked.ok()) {
    turnName_ = name;
    turnPlace_ = place;
  }
  return locked;
}

// The turn's handle for the rewrite of the position file, at its start, after the refusals
// and the wait for others' locks of any open for writing. Its close gives it back to the turn.
Answer DosFileRules::lendTurn() {
  if (refuses(turnPlace_.entry, true)) return failure(kAccessDenied, kAccessDenied);
  if (lockedForLong(fileTurn_, true)) return failure(kAccessDenied, kLockViolation);
  if (const Answer start = host_.seek(fileTurn_, 0, Origin::start); !start.ok()) return start;
  adopt(fileTurn_).lent = true;
  return {fileTurn_, kNoError};
}

// The position file's entry as the turn found it, for a name that is the turn's; null
// otherwise.
const DosFileRules::Place* DosFileRules::turnPlaceOf(const std::string& name) const {
  return fileTurn_ != kNoHandle && name == turnName_ ? &turnPlace_ : nullptr;
}

// The answer of a turn's lock on the position file, whose handle is given back unless the
// turn was had.
Answer DosFileRules::heldTurn(Answer locked) {
  if (locked.ok()) return {};
  host_.close(fileTurn_);
  fileTurn_ = kNoHandle;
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
  Place place;
  const Answer onFile = turnOnFile(name, place);
  if (onFile.ok() || endsTheRun(onFile)) return onFile;
  if (place.directory.empty()) return {};  // no directory found: no turn to be had
  const Answer directory = host_.lockDirectory(place.directory, kTurnWait);
  if (directory.ok()) {
    directoryTurn_ = static_cast<Handle>(directory.value);
  } else if (endsTheRun(directory)) {
    return directory;
  }
  if (onFile.error == kFileNotFound) {
    if (const Answer again = turnOnFile(name, place); endsTheRun(again)) {
      endTurn();
      return again;
    }
  }
  return {};
}

// A turn's handle that the rewrite still has open becomes the rewrite's: the turn ends with
// its close.
void DosFileRules::endTurn() {
  if (OpenHandle* h = handleOf(fileTurn_); h != nullptr && h->lent) {
    h->lent = false;
    fileTurn_ = kNoHandle;
  }
  turnName_.clear();
  for (Handle* held : {&fileTurn_, &directoryTurn_}) {
    if (*held != kNoHandle) host_.close(*held);
    *held = kNoHandle;
  }
}

// ---- Opening and closing -----------------------------------------------------------------------

Answer DosFileRules::open(const std::string& name, Access access) {
  if (NewFile* file = newFileNamed(name)) {
    file->open = true;  // never written yet, so still at its start
    OpenHandle& h = adopt(file->handle);
    h.newFile = file;
    h.appends = file->appends;
    return {file->handle, kNoError};
  }
  if (turnPlaceOf(name) != nullptr) return openTurnsFile(name, access);
  Place place;
  if (const Answer found = find(name, access != Access::read, place); !found.ok()) return found;
  return openAt(place, access);
}

// The open of an entry found, with its handle adopted.
Answer DosFileRules::openAt(const Place& place, Access access) {
  HostEntry entry;
  const Answer opened = openFound(place, access, entry);
  if (!opened.ok()) return opened;
  // A small file is read in one block of its size, in whole sectors, which spares the heap a
  // large block.
  adopt(static_cast<Handle>(opened.value)).aheadWanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(kReadAhead, (entry.size / kSector + 1) * kSector));
  return opened;
}

// An open of the position file while the run has its turn. Its rewrite goes through the
// turn's own handle; any other open is of the file that the turn found, and where another
// program has put a new file in its place since, the turn is taken again on the file that the
// name has now (a later run has that file's turn: the two would read and write it at once),
// a few times at most.
Answer DosFileRules::openTurnsFile(const std::string& name, Access access) {
  for (int moved = 0;; ++moved) {
    const Place* turn = turnPlaceOf(name);
    if (turn == nullptr) return open(name, access);  // the turn went to the directory
    if (access == Access::write && handleOf(fileTurn_) == nullptr) return lendTurn();
    const Answer opened = openAt(*turn, access);
    const auto handle = static_cast<Handle>(opened.value);
    if (!opened.ok() || moved == kTurnMoves || host_.sameFile(fileTurn_, handle)) return opened;
    handles_[handle].reset();
    host_.close(handle);
    if (const Answer again = takeTurn(name); !again.ok()) return again;
  }
}

Answer DosFileRules::close(Handle handle) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr) return failure(kInvalidHandle, kInvalidHandle);
  if (aheadOwner_ == handle) aheadOwner_ = kNoHandle;
  NewFile* file = h->newFile;
  if (file == nullptr) {
    const bool lent = h->lent;
    handles_[handle].reset();
    return lent ? Answer{} : host_.close(handle);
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
    h->appends = true;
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
  if (count == 0) return cutHere(handle, h);
  const Answer put = host_.write(handle, from, count);
  if (!put.ok() || put.value < count) h->writeFailed = true;
  if (!put.ok()) return put;
  h->position += put.value;
  if (h->newFile != nullptr) h->newFile->end = std::max(h->newFile->end, h->position);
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
