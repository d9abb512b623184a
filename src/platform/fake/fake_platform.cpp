/*
 * Keeps a disk, a text screen and a scripted keyboard in memory, so that code written against the
 * platform interfaces runs without a machine. One map holds the files and directories by full host
 * path; an open handle keeps a path and a position and reaches its bytes through that map, or
 * through a second map while its file has no name. Test-side calls turn DOS paths into host
 * spelling first, while the host calls expect exact host paths. Host calls that can be made to
 * fail ask the fault table before they touch the disk, except close. A new file goes from
 * createUnnamed or createTemporary through write to nameFile or discard, either of which ends its
 * handle.
 */
#include "platform/fake/fake_platform.h"

#include "platform/dos_bytes.h"

#include <algorithm>
#include <cstring>

namespace quipdex::platform {

// ---- Disk ------------------------------------------------------------------------------------

FakeFileSystem::FakeFileSystem() {
  // The root of a drive is an entry like any directory; without it notInDirectory would answer
  // kPathNotFound for everything directly on C:.
  entries_["C:"] = Entry{{}, true, 0};
}

// The host path of a DOS path of the test side: the drive as a capital, "/" separating, no
// separator at the end, and each component spelt as an entry there has it in any case (the
// first in byte order), or as given where there is none.
std::string FakeFileSystem::hostPathOf(const std::string& dosPath) const {
  std::string path;
  std::string_view rest = dosPath;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("\\/");
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // Doubled, leading and trailing separators give empty parts, which are dropped: "c:\\dos\" and
    // "C:/dos" come out alike.
    if (part.empty()) continue;
    if (path.empty()) {
      path = toCapital(part[0]);
      path += part.substr(1);
      continue;
    }
    std::string spelt = path + '/';
    spelt += part;
    // A plain find would need the exact spelling. The map is walked in byte order, so with both
    // "C:/A.TXT" and "C:/a.txt" present, "c:\a.txt" gives "C:/A.TXT". The spelling found here is
    // the prefix for the next component, so later parts are sought only beneath that one
    // directory.
    for (const auto& [entry, unused] : entries_) {
      if (entry.size() == spelt.size() && equalIgnoringCase(entry, spelt)) {
        spelt = entry;
        break;
      }
    }
    path = std::move(spelt);
  }
  return path;
}

// Whether the DOS path of the test side names the host path.
bool FakeFileSystem::names(const std::string& dosPath, const std::string& path) const {
  return hostPathOf(dosPath) == path;
}

// "C:/A/B" gives "C:/A", "C:/A" gives "C:", and a bare drive gives the empty string, which keeps a
// drive from counting as an entry of another directory.
std::string FakeFileSystem::parentOf(const std::string& path) {
  const std::size_t at = path.rfind('/');
  return at == std::string::npos ? std::string{} : path.substr(0, at);
}

void FakeFileSystem::addFile(const std::string& path, const std::string& data,
                             std::uint8_t attributes) {
  const std::string host = hostPathOf(path);
  const std::size_t last = path.find_last_of("\\/");
  // The directory takes the spelling found on the disk, but the last component is taken from the
  // given path, so adding "a.txt" beside "A.TXT" makes a second entry. The directory itself is not
  // made here: if it is missing, an open of the file answers kPathNotFound.
  entries_[parentOf(host) + '/' + path.substr(last + 1)] = Entry{data, false, attributes};
}

void FakeFileSystem::addDirectory(const std::string& path) {
  const std::string host = hostPathOf(path);
  // The drive's own entry is written every time, so "D:\" alone gives D: a root. The drive must
  // also be put in `drives` before currentDirectory or pathOf accepts it.
  entries_[host.substr(0, 2)] = Entry{{}, true, 0};
  const std::size_t last = path.find_last_of("\\/");
  // Nothing after the last separator means only the drive was asked for. Directories between the
  // drive and the last component are not made, so add the outer ones first.
  if (last != std::string::npos && last + 1 < path.size()) {
    entries_[parentOf(host) + '/' + path.substr(last + 1)] = Entry{{}, true, 0};
  }
}

bool FakeFileSystem::exists(const std::string& path) const {
  return entries_.count(hostPathOf(path)) != 0;
}

// A missing file and an empty one both give an empty string; exists tells them apart.
std::string FakeFileSystem::contents(const std::string& path) const {
  const auto it = entries_.find(hostPathOf(path));
  return it == entries_.end() ? std::string{} : it->second.data;
}

void FakeFileSystem::setAttributes(const std::string& path, std::uint8_t attributes) {
  // The entry must exist already: at throws std::out_of_range otherwise.
  entries_.at(hostPathOf(path)).attributes = attributes;
}

void FakeFileSystem::refuseOpen(const std::string& path, Access access, std::uint16_t error,
                                std::uint16_t extended) {
  // The path is resolved now, not at the open, so add the file first if its spelling may differ in
  // case. Entries of `denials` are resolved afresh at each open instead.
  refusals_[{hostPathOf(path), access}] = {error, extended};
}

void FakeFileSystem::fail(Call call, std::uint16_t error, std::uint16_t extended, int nth) {
  faults.push_back({call, nth, error, extended});
}

Answer FakeFileSystem::refuse(std::uint16_t error, std::uint16_t extended) {
  return failure(error, extended);
}

const char* FakeFileSystem::nameOf(Call call) {
  // Indexed by the value of the Call, so the order here must stay that of the enum, and a new kind
  // needs its name at the same place.
  static constexpr const char* kNames[] = {"currentDirectory",
                                           "open",
                                           "lockedByOther",
                                           "createUnnamed",
                                           "createTemporary",
                                           "nameFile",
                                           "lockTurn",
                                           "lockDirectory",
                                           "read",
                                           "write",
                                           "size",
                                           "cut",
                                           "seek",
                                           "close",
                                           "look",
                                           "list",
                                           "remove",
                                           "any"};
  return kNames[static_cast<std::size_t>(call)];
}

// Whether this call is to fail by the fault table; `answer` is then the failure. Each row
// counts the calls of its kind down to the one it fails.
bool FakeFileSystem::fails(Call call, Answer& answer) {
  // Recorded before any row is looked at, so `calls` holds the calls that go through as well as
  // those that fail.
  calls.push_back(call);
  for (auto row = faults.begin(); row != faults.end(); ++row) {
    if (row->call != call && row->call != Call::any) continue;
    // With nth 3 and times 2, the first two calls bring nth to 1 and pass, the third and fourth
    // fail, and the row is then gone. Several rows can count the same call down, but the first row
    // that is due ends the walk, so rows after it do not count that call.
    if (row->nth > 1) {
      --row->nth;
      continue;
    }
    answer = failure(row->error, row->extended, 0, nameOf(call));
    // A row with nth 0 never gets here to be erased and fails its calls for good. The erase ends
    // the life of `row`, so the answer is built from it beforehand and the walk stops right after.
    if (row->nth == 1 && --row->times == 0) faults.erase(row);
    return true;
  }
  return false;
}

// The drive fault that every call on that drive answers, or none.
std::optional<Answer> FakeFileSystem::driveFault(const std::string& path) {
  // The parent of a bare drive is the empty string, which has no drive letter to look up.
  // Otherwise the letter becomes the drive number used throughout: 'C' is 2.
  if (path.size() < 2) return std::nullopt;
  const auto it = driveFaults.find(path[0] - 'A');
  if (it == driveFaults.end()) return std::nullopt;
  return failure(kFailedOnDriveFault, it->second);
}

bool FakeFileSystem::isDirectory(const std::string& path) const {
  const auto it = entries_.find(path);
  return it != entries_.end() && it->second.directory;
}

// What a call in the directory answers first: its drive's fault, or that there is no such
// directory.
std::optional<Answer> FakeFileSystem::notInDirectory(const std::string& directory) {
  // The drive comes first, so a faulty drive answers its fault even for a directory that does not
  // exist on it.
  if (const auto fault = driveFault(directory)) return fault;
  if (!isDirectory(directory)) return refuse(kPathNotFound);
  return std::nullopt;
}

// Only direct children count, since the parent must match exactly. A file with no name yet is not
// in entries_, so it is counted through its handle, whose path is the directory it is made in.
std::size_t FakeFileSystem::entriesIn(const std::string& directory) const {
  std::size_t unnamed = 0;
  for (const auto& [handle, h] : handles_) {
    if (h.unnamed && h.path == directory) ++unnamed;
  }
  return unnamed + static_cast<std::size_t>(std::count_if(
                       entries_.begin(), entries_.end(),
                       [&](const auto& e) { return parentOf(e.first) == directory; }));
}

std::string& FakeFileSystem::dataOf(Handle handle, OpenHandle& h) {
  // The reference goes into the map itself, so a write through one handle is seen at once by every
  // other handle on the same path.
  return h.unnamed ? unnamed_[handle] : entries_[h.path].data;
}

Answer FakeFileSystem::newHandle(const std::string& path, Access access, bool unnamed) {
  // Numbers count up and are not taken back on a close, so an old number does not find a newer
  // file. The handle limit is not looked at here; each caller checks it first.
  const Handle handle = nextHandle_++;
  handles_[handle] = OpenHandle{path, access, 0, false, unnamed, false, false};
  return {handle, kNoError};
}

std::size_t FakeFileSystem::turnsHeld() const {
  return static_cast<std::size_t>(
      std::count_if(handles_.begin(), handles_.end(), [](const auto& h) { return h.second.turn; }));
}

// Temporaries not yet named or discarded show up here, as they are entries; files made by
// createUnnamed do not until nameFile gives them a path.
std::map<std::string, std::string> FakeFileSystem::everything() const {
  std::map<std::string, std::string> files;
  for (const auto& [path, entry] : entries_) {
    if (!entry.directory) files[path] = entry.data;
  }
  return files;
}

HostEntry FakeFileSystem::entryOf(const Entry& entry) {
  return {entry.directory ? HostEntry::Kind::directory : HostEntry::Kind::diskFile,
          entry.attributes, entry.data.size()};
}

Answer FakeFileSystem::currentDirectory(int drive, std::string& directory) {
  if (Answer failed; fails(Call::currentDirectory, failed)) return failed;
  if (currentDirectoryFails || drives.count(drive) == 0) return refuse(kInvalidDrive);
  // A drive that has no current directory set gets an empty one by this lookup, which stands for
  // its root.
  directory = directories[drive];
  return {};
}

// ---- Paths -------------------------------------------------------------------------------------

Answer FakeFileSystem::pathOf(int drive, std::size_t components, std::string& path) {
  // No fault row can make this fail and it is not recorded in `calls`, as it has no Call of its
  // own.
  if (drives.count(drive) == 0) return refuse(kInvalidDrive);
  path = {static_cast<char>('A' + drive), ':'};
  const std::string& current = directories[drive];
  // Takes the first `components` parts of the current directory. With "DOS\BIN" on drive 2, one
  // component gives "C:/DOS", none gives "C:", and five give "C:/DOS/BIN": asking for more than
  // there are is no error.
  for (std::size_t at = 0; components > 0 && at < current.size(); --components) {
    const std::size_t end = std::min(current.find('\\', at), current.size());
    path += '/';
    path.append(current, at, end - at);
    at = end + 1;
  }
  return {};
}

Answer FakeFileSystem::look(const std::string& path, bool /*attributes*/, HostEntry& entry,
                            std::string* /*listed*/) {
  // Cleared first, so that a failed look does not leave the result of an earlier one.
  entry = {};
  if (Answer failed; fails(Call::look, failed)) return failed;
  if (const auto fault = driveFault(path)) return *fault;
  const auto it = entries_.find(path);
  if (it == entries_.end()) {
    // A missing name in a directory that exists is kFileNotFound; a missing directory, or a
    // missing drive such as "D:", is kPathNotFound.
    return refuse(path.size() > 2 && isDirectory(parentOf(path)) ? kFileNotFound : kPathNotFound);
  }
  entry = entryOf(it->second);
  return {};
}

// A listing holds a handle on the directory while it lasts, as on every host.
Answer FakeFileSystem::list(const std::string& directory,
                            const std::function<void(std::string_view name)>& visit) {
  if (Answer failed; fails(Call::list, failed)) return failed;
  // The limit is checked, but no handle is really added, so openHandles stays the same during the
  // visits.
  if (handles_.size() >= handleLimit) return refuse(kNoHandleLeft);
  if (const auto refused = notInDirectory(directory)) return *refused;
  // Matched exactly, so `unlisted` must hold host paths such as "C:/DIR". Look and open still find
  // entries inside.
  if (unlisted.count(directory) != 0) return refuse(kAccessDenied);
  // In reverse byte order, so that nothing relies on the order that one host lists in.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (parentOf(it->first) == directory) {
      // The extra 1 skips the separator. The name is a view into the map's key and the walk is
      // still going on, so a visitor must copy what it keeps and must not remove entries.
      visit(std::string_view(it->first).substr(directory.size() + 1));
    }
  }
  return {};
}

// ---- Opening, making and naming ----------------------------------------------------------------

// A handle is taken before the disk is looked at, so no handle left is the first answer.
Answer FakeFileSystem::open(const std::string& path, Access access, HostEntry& entry) {
  if (Answer failed; fails(Call::open, failed)) return failed;
  if (handles_.size() >= handleLimit) return refuse(kNoHandleLeft);
  if (const auto refused = notInDirectory(parentOf(path))) return *refused;
  const auto it = entries_.find(path);
  if (it == entries_.end()) return refuse(kFileNotFound);
  // Checked only once the entry is known to exist, so a refusal set for a missing file still
  // answers kFileNotFound. It holds for one access alone: a file refused for readWrite can still
  // open for read.
  if (const auto refusal = refusals_.find({path, access}); refusal != refusals_.end()) {
    return refuse(refusal->second.first, refusal->second.second);
  }
  for (const auto& [denied, extended] : denials) {
    if (names(denied, path)) return refuse(kAccessDenied, extended);
  }
  entry = entryOf(it->second);
  return newHandle(path, access, false);
}

bool FakeFileSystem::lockedByOther(Handle /*handle*/, bool /*writing*/) {
  Answer locked;
  // Only whether a row fired matters; the error codes in that row are dropped.
  return fails(Call::lockedByOther, locked);
}

// A handle is on the entry of its path, whatever happens to the name; an unnamed file is one
// of its own.
bool FakeFileSystem::sameFile(Handle one, Handle other) {
  const auto a = handles_.find(one);
  const auto b = handles_.find(other);
  // A handle that is not open is taken to be the same file as the other.
  if (a == handles_.end() || b == handles_.end()) return true;
  if (a->second.unnamed || b->second.unnamed) return one == other;
  return a->second.path == b->second.path;
}

// The file takes a place in its directory from the start, as a hidden temporary name would.
Answer FakeFileSystem::createUnnamed(const std::string& directory) {
  if (Answer failed; fails(Call::createUnnamed, failed)) return failed;
  if (!unnamedFiles) return refuse(kNotSupported);
  if (handles_.size() >= handleLimit) return refuse(kNoHandleLeft);
  if (const auto refused = notInDirectory(directory)) return *refused;
  if (entriesIn(directory) >= directoryLimit) return refuse(kAccessDenied, kCannotMakeEntry);
  const Answer made = newHandle(directory, Access::readWrite, true);
  // Indexing the map is what makes the empty data under the new handle.
  unnamed_[static_cast<Handle>(made.value)];
  return made;
}

// A temporary is an entry of its directory under its own name, hidden and system, from the
// start.
Answer FakeFileSystem::createTemporary(const std::string& path) {
  if (Answer failed; fails(Call::createTemporary, failed)) return failed;
  if (handles_.size() >= handleLimit) return refuse(kNoHandleLeft);
  if (const auto refused = notInDirectory(parentOf(path))) return *refused;
  if (entries_.count(path) != 0) return refuse(kFileExists);
  if (entriesIn(parentOf(path)) >= directoryLimit) return refuse(kAccessDenied, kCannotMakeEntry);
  entries_[path] = Entry{{}, false, kHidden | kSystem};
  const Answer made = newHandle(path, Access::readWrite);
  // This mark lets nameFile move the entry and discard delete it; a handle from a plain open has
  // neither right.
  handles_[static_cast<Handle>(made.value)].temporary = true;
  return made;
}

// A new file gets the path only where no entry has it; it has no attributes then.
Answer FakeFileSystem::nameFile(Handle handle, const std::string& path) {
  if (Answer failed; fails(Call::nameFile, failed)) return failed;
  const auto h = handles_.find(handle);
  // Each refusal comes before any change, so after a failure the handle and its data are still
  // there for another name or a discard.
  if (h == handles_.end() || !(h->second.unnamed || h->second.temporary)) {
    return refuse(kInvalidHandle);
  }
  if (const auto refused = notInDirectory(parentOf(path))) return *refused;
  for (const auto& [denied, extended] : denials) {
    if (names(denied, path)) return refuse(kAccessDenied, extended);
  }
  if (entries_.count(path) != 0) return refuse(kFileExists);
  if (h->second.unnamed) {
    entries_[path] = Entry{std::move(unnamed_[handle]), false, 0};
    unnamed_.erase(handle);
  } else {
    // The entry is taken out under its old name before that name is erased; the other way round
    // the data would be lost.
    Entry moved = std::move(entries_[h->second.path]);
    entries_.erase(h->second.path);
    moved.attributes = 0;
    entries_[path] = std::move(moved);
  }
  // Success ends the handle, and with it any turn it held. It must not be closed afterwards: close
  // would answer kInvalidHandle. It goes last because the steps above still read its path.
  handles_.erase(h);
  return {};
}

// A temporary loses its entry and an unnamed file its data, while a file opened in the ordinary
// way stays on the disk and only its handle goes. An unknown handle is ignored. No fault row can
// stop this, so clean-up works even when other calls are set to fail.
void FakeFileSystem::discard(Handle handle) {
  if (const auto h = handles_.find(handle); h != handles_.end() && h->second.temporary) {
    entries_.erase(h->second.path);
  }
  unnamed_.erase(handle);
  handles_.erase(handle);
}

// A turn is had at once, refused at once as a wait that ran out (another run holds every turn,
// or another handle holds the turn of the same file or directory), or not had at all.
Answer FakeFileSystem::turnOn(Handle handle, std::uint32_t milliseconds) {
  // Recorded before the outcome is known, so a refused turn leaves its wait here too.
  turnWaits.push_back(milliseconds);
  const std::string& path = handles_.at(handle).path;
  // Turns belong to a path, so two handles on one file compete, while a handle asking again for
  // its own turn gets it. No call gives a turn back by itself: it ends when its handle is erased.
  const bool heldByAnother = std::any_of(handles_.begin(), handles_.end(), [&](const auto& h) {
    return h.first != handle && h.second.turn && h.second.path == path;
  });
  if (heldByAnother) return refuse(kAccessDenied, kLockViolation);
  handles_.at(handle).turn = true;
  return {};
}

Answer FakeFileSystem::lockTurn(Handle handle, std::uint32_t milliseconds) {
  if (Answer failed; fails(Call::lockTurn, failed)) return failed;
  if (handles_.count(handle) == 0) return refuse(kInvalidHandle);
  return turnOn(handle, milliseconds);
}

Answer FakeFileSystem::lockDirectory(const std::string& directory, std::uint32_t milliseconds) {
  if (Answer failed; fails(Call::lockDirectory, failed)) return failed;
  if (handles_.size() >= handleLimit) return refuse(kNoHandleLeft);
  if (const auto refused = notInDirectory(directory)) return *refused;
  const Answer made = newHandle(directory, Access::read);
  const auto handle = static_cast<Handle>(made.value);
  // The handle was made only to carry the turn, so a refusal must take it away again or it would
  // use up the handle limit. It is erased directly, which leaves no close in `calls`. On success
  // the caller owns it and ends the turn by closing it.
  if (const Answer locked = turnOn(handle, milliseconds); !locked.ok()) {
    handles_.erase(handle);
    return locked;
  }
  return made;
}

std::uint64_t FakeFileSystem::randomNumber() {
  // Every new disk gives the same sequence, so runs can be repeated. The multiplier is odd, so the
  // values differ until the 64-bit count wraps.
  return ++drawn_ * 0x9E3779B97F4A7C15ull;
}

Answer FakeFileSystem::close(Handle handle) {
  const auto h = handles_.find(handle);
  // Checked before the fault table, unlike in the other calls, so closing an unknown handle is
  // neither recorded nor counted by a row.
  if (h == handles_.end()) return refuse(kInvalidHandle);
  // Gone before the fault is asked for, so a failing close cannot be tried again. Closing a
  // temporary leaves its entry on the disk; discard is what removes it.
  handles_.erase(h);
  if (Answer failed; fails(Call::close, failed)) return failed;
  return {};
}

void FakeFileSystem::appendAtEnd(Handle handle) {
  // Nothing moves yet: each later write jumps to the end as it is at that moment, so data added
  // through another handle is not overwritten.
  if (const auto h = handles_.find(handle); h != handles_.end()) h->second.appendAtEnd = true;
}

// ---- Transfers ---------------------------------------------------------------------------------

Answer FakeFileSystem::read(Handle handle, std::uint8_t* into, std::size_t count) {
  if (Answer failed; fails(Call::read, failed)) return failed;
  const auto h = handles_.find(handle);
  if (h == handles_.end() || h->second.access == Access::write) return refuse(kAccessDenied);
  if (const auto fault = driveFault(h->second.path)) return *fault;
  const std::string& data = dataOf(handle, h->second);
  // A seek or a cut can leave the position beyond the end. With 10 bytes, position 8 and count 5
  // read 2 bytes; position 25 is brought back to 10 and reads 0 bytes, which is a success and not
  // an error.
  const std::uint64_t from = std::min<std::uint64_t>(h->second.position, data.size());
  const std::size_t n = std::min<std::size_t>(count, data.size() - from);
  std::memcpy(into, data.data() + from, n);
  h->second.position = from + n;
  return {n, kNoError};
}

Answer FakeFileSystem::write(Handle handle, const std::uint8_t* from, std::size_t count) {
  if (Answer failed; fails(Call::write, failed)) return failed;
  const auto h = handles_.find(handle);
  if (h == handles_.end() || h->second.access == Access::read) return refuse(kAccessDenied);
  if (const auto fault = driveFault(h->second.path)) return *fault;
  // The size asked for, even if a full disk lets fewer bytes through; writes refused above are not
  // listed.
  writeSizes.push_back(count);
  std::string& data = dataOf(handle, h->second);
  if (h->second.appendAtEnd) h->second.position = data.size();
  const std::size_t at = h->second.position;
  // Bytes beyond the end of the file take room on the disk; overwritten ones do not.
  const std::size_t growth = at + count > data.size() ? at + count - std::max(at, data.size()) : 0;
  std::size_t n = count;
  // With 10 bytes in the file, position 8 and count 5, growth is 3; if diskFree is 1, then n is 5
  // - (3 - 1) = 3: two bytes overwritten and one added. A full disk thus shows as a short count
  // with kNoError. Growth is never more than count, so this cannot wrap.
  if (growth > diskFree) n = count - (growth - diskFree);
  // Must come before the copy, which needs the room. A position beyond the old end leaves a gap
  // that resize fills with zero bytes and that is not charged to diskFree.
  if (at + n > data.size()) data.resize(at + n);
  std::memcpy(data.data() + at, from, n);
  // Capped at what is left, so that the unsigned count stops at 0 and does not wrap to a huge
  // value.
  diskFree -= std::min(growth, diskFree);
  h->second.position = at + n;
  return {n, kNoError};
}

Answer FakeFileSystem::size(Handle handle) {
  if (Answer failed; fails(Call::size, failed)) return failed;
  const auto h = handles_.find(handle);
  if (h == handles_.end()) return refuse(kInvalidHandle);
  return {dataOf(handle, h->second).size(), kNoError};
}

Answer FakeFileSystem::cut(Handle handle, std::uint64_t at) {
  if (Answer failed; fails(Call::cut, failed)) return failed;
  const auto h = handles_.find(handle);
  if (h == handles_.end() || h->second.access == Access::read) return refuse(kAccessDenied);
  if (const auto fault = driveFault(h->second.path)) return *fault;
  writeSizes.push_back(0);
  // Works both ways: of 10 bytes, a cut at 4 keeps the first 4, and one at 12 adds two zero bytes.
  // The positions of open handles stay where they are.
  dataOf(handle, h->second).resize(at);
  return {};
}

Answer FakeFileSystem::seek(Handle handle, std::int64_t offset, Origin origin) {
  if (Answer failed; fails(Call::seek, failed)) return failed;
  const auto h = handles_.find(handle);
  if (h == handles_.end()) return refuse(kInvalidHandle);
  const auto size = static_cast<std::int64_t>(dataOf(handle, h->second).size());
  const std::int64_t base = origin == Origin::start ? 0
                            : origin == Origin::current
                                ? static_cast<std::int64_t>(h->second.position)
                                : size;
  // A target before the start becomes 0: from the end of 10 bytes, offset -15 gives -5 and so 0.
  // One beyond the end is kept, so offset 5 gives 15, and the file grows only if something is
  // written there.
  h->second.position = static_cast<std::uint64_t>(std::max<std::int64_t>(0, base + offset));
  return {h->second.position, kNoError};
}

// ---- Removal -----------------------------------------------------------------------------------

Answer FakeFileSystem::remove(const std::string& path) {
  if (Answer failed; fails(Call::remove, failed)) return failed;
  if (const auto refused = notInDirectory(parentOf(path))) return *refused;
  const auto it = entries_.find(path);
  if (it == entries_.end()) return refuse(kFileNotFound);
  // Attributes are not looked at, so a read-only entry goes like any other at this level.
  entries_.erase(it);
  return {};
}

// ---- Screen ----------------------------------------------------------------------------------

FakeScreen::FakeScreen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns), ' ') {}

void FakeScreen::readCursor(int& row, int& column) {
  row = cursorRow_;
  column = cursorColumn_;
}

// Rows and columns count from 0 here. Each refusal adds one to `outside`, so callers ask once per
// call and not once per cell.
bool FakeScreen::inside(int row, int column) {
  if (row >= 0 && row < rows_ && column >= 0 && column < columns_) return true;
  ++outside;
  return false;
}

void FakeScreen::setCursorPosition(int row, int column) {
  if (!inside(row, column)) return;
  ++cursorSets;
  cursorRow_ = row;
  cursorColumn_ = column;
}

void FakeScreen::scrollUp(int lines, int top, int bottom) {
  if (!inside(top, 0) || !inside(bottom, 0)) return;
  // Counted before the next step changes `lines`, so a clear asked for as 0 lines is not taken for
  // a scroll.
  if (lines > 0) ++scrolls;
  const int height = bottom - top + 1;
  if (lines == 0 || lines >= height) lines = height;
  // Rows go from top to bottom because each is filled from one further down, which must not be
  // overwritten yet. With top 0, bottom 4 and 2 lines, rows 0 to 2 take rows 2 to 4, and rows 3
  // and 4 turn blank.
  for (int r = top; r <= bottom; ++r) {
    for (int c = 0; c < columns_; ++c) {
      cell(r, c) = r + lines <= bottom ? cell(r + lines, c) : ' ';
    }
  }
}

void FakeScreen::writeRepeated(std::uint8_t byte, int count) {
  // Tests the last cell of the run, so a run that does not fit writes nothing: from column 78 of
  // 80, a count of 3 would end at column 80 and is refused. The cursor stays where it is.
  if (count > 0 && !inside(cursorRow_, cursorColumn_ + count - 1)) return;
  for (int i = 0; i < count && cursorColumn_ + i < columns_; ++i) {
    cell(cursorRow_, cursorColumn_ + i) = static_cast<char>(byte);
  }
}

void FakeScreen::putCell(int row, int column, std::uint8_t byte) {
  if (!inside(row, column)) return;
  cell(row, column) = static_cast<char>(byte);
}

std::string FakeScreen::row(int r) const {
  // Row 1 is the first, and the number is not checked: it must lie between 1 and the row count.
  const auto begin = cells_.begin() + (r - 1) * columns_;
  return {begin, begin + columns_};
}

void FakeScreen::fill(char c) {
  std::fill(cells_.begin(), cells_.end(), c);
}

void FakeScreen::placeCursor(int row, int column) {
  // Turned from 1-based to 0-based without a range check and without adding to cursorSets, so a
  // test can set the stage and still count only the moves of the code it runs.
  cursorRow_ = row - 1;
  cursorColumn_ = column - 1;
}

// ---- Process ---------------------------------------------------------------------------------

void FakeProcess::flushKeyboard() {
  events.push_back("flush");
  // Keys a test queued beforehand are lost here, just as keys typed ahead would be.
  keys.clear();
}

std::uint8_t FakeProcess::readKeyUnechoed() {
  events.push_back("key");
  // An empty script answers 0 at once instead of waiting, so a test cannot hang; the read is still
  // in `events`.
  if (keys.empty()) return 0;
  const std::uint8_t key = keys.front();
  keys.pop_front();
  return key;
}

void FakeProcess::pause(int) {
  // Only the place of the pause among the other events is kept, not its length, and no time
  // passes.
  events.push_back("pause");
}

}  // namespace quipdex::platform
