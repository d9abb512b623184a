#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <cstring>

namespace quipdex::platform {

// ---- Disk ------------------------------------------------------------------------------------

FakeFiles::FakeFiles() {
  entries_["C:"] = Entry{{}, true, 0};
}

// Upper case with "\" separators and no separator at the end: "C:\DIR\FILE".
std::string FakeFiles::key(const std::string& path) {
  std::string k;
  for (char c : path) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    k += c;
  }
  while (k.size() > 2 && k.back() == '\\')
    k.pop_back();
  return k;
}

std::string FakeFiles::parentOf(const std::string& k) {
  const std::size_t at = k.rfind('\\');
  return at == std::string::npos ? std::string{} : k.substr(0, at);
}

void FakeFiles::addFile(const std::string& path, const std::string& data, std::uint8_t attributes) {
  entries_[key(path)] = Entry{data, false, attributes};
}

void FakeFiles::addDirectory(const std::string& path) {
  const std::string k = key(path);
  entries_[k.substr(0, 2)] = Entry{{}, true, 0};
  entries_[k] = Entry{{}, true, 0};
}

bool FakeFiles::exists(const std::string& path) const {
  return entries_.count(key(path)) != 0;
}

std::string FakeFiles::contents(const std::string& path) const {
  const auto it = entries_.find(key(path));
  return it == entries_.end() ? std::string{} : it->second.data;
}

void FakeFiles::setAttributes(const std::string& path, std::uint8_t attributes) {
  entries_.at(key(path)).attributes = attributes;
}

void FakeFiles::refuseOpen(const std::string& path, Access access, std::uint16_t error,
                           std::uint16_t extended) {
  refusals_[{key(path), access}] = {error, extended};
}

Answer FakeFiles::fail(std::uint16_t error, std::uint16_t extended) {
  extendedError_ = extended;
  return {0, error};
}

// Whether calls of that kind are to fail; `answer` is then the failure.
bool FakeFiles::fails(Call call, Answer& answer) {
  if (failing.empty()) return false;
  const auto it = failing.find(call);
  if (it == failing.end()) return false;
  answer = fail(it->second.error, it->second.extended);
  return true;
}

bool FakeFiles::driveFault(const std::string& k) {
  if (k.size() < 2) return false;
  const auto it = driveFaults.find(k[0] - 'A');
  if (it == driveFaults.end()) return false;
  extendedError_ = it->second;
  return true;
}

bool FakeFiles::parentMissing(const std::string& k) const {
  const auto it = entries_.find(parentOf(k));
  return it == entries_.end() || !it->second.directory;
}

std::size_t FakeFiles::entriesIn(const std::string& directoryKey) const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(),
                    [&](const auto& e) { return parentOf(e.first) == directoryKey; }));
}

Answer FakeFiles::currentDirectory(int drive, std::string& directory) {
  if (currentDirectoryFails || drives.count(drive) == 0) return fail(kInvalidDrive);
  directory = directories[drive];
  return {};
}

// A handle is taken before the disk is looked at, so no handle left is the first answer.
Answer FakeFiles::open(const std::string& name, Access access) {
  if (Answer failed; fails(Call::open, failed)) return failed;
  const std::string k = key(name);
  if (handles_.size() >= handleLimit) return fail(kNoHandleLeft);
  if (driveFault(k)) return {0, kFailedOnDriveFault};
  if (parentMissing(k)) return fail(kPathNotFound);
  const auto it = entries_.find(k);
  if (it == entries_.end()) return fail(kFileNotFound);
  if (const auto refusal = refusals_.find({k, access}); refusal != refusals_.end()) {
    return fail(refusal->second.first, refusal->second.second);
  }
  if (const auto denial = denials.find(k); denial != denials.end()) {
    return fail(kAccessDenied, denial->second);
  }
  if (it->second.directory) return fail(kAccessDenied);
  if (access != Access::read && (it->second.attributes & kReadOnly)) return fail(kAccessDenied);
  const Handle handle = nextHandle_++;
  handles_[handle] = OpenHandle{k, access};
  return {handle, kNoError};
}

Answer FakeFiles::create(const std::string& name) {
  if (Answer failed; fails(Call::create, failed)) return failed;
  const std::string k = key(name);
  if (handles_.size() >= handleLimit) return fail(kNoHandleLeft);
  if (driveFault(k)) return {0, kFailedOnDriveFault};
  if (parentMissing(k)) return fail(kPathNotFound);
  if (const auto it = entries_.find(k);
      it != entries_.end() && (it->second.directory || (it->second.attributes & kReadOnly))) {
    return fail(kAccessDenied);
  }
  if (entries_.count(k) == 0) {
    if (entriesIn(parentOf(k)) >= directoryLimit) return fail(kAccessDenied, kCannotMakeEntry);
    entries_[k] = Entry{};
  }
  const Handle handle = nextHandle_++;
  handles_[handle] = OpenHandle{k, Access::readWrite};
  return {handle, kNoError};
}

Answer FakeFiles::read(Handle handle, std::uint8_t* into, std::uint16_t count) {
  if (Answer failed; fails(Call::read, failed)) return failed;
  const auto h = handles_.find(handle);
  if (h == handles_.end() || h->second.access == Access::write) return fail(kAccessDenied);
  if (driveFault(h->second.path)) return {0, kFailedOnDriveFault};
  const std::string& data = entries_[h->second.path].data;
  const std::uint64_t from = std::min<std::uint64_t>(h->second.position, data.size());
  const std::size_t n = std::min<std::size_t>(count, data.size() - from);
  std::memcpy(into, data.data() + from, n);
  h->second.position = from + n;
  return {n, kNoError};
}

Answer FakeFiles::write(Handle handle, const std::uint8_t* from, std::uint16_t count) {
  if (Answer failed; fails(Call::write, failed)) return failed;
  const auto h = handles_.find(handle);
  if (h == handles_.end() || h->second.access == Access::read) return fail(kAccessDenied);
  if (driveFault(h->second.path)) return {0, kFailedOnDriveFault};
  writeSizes.push_back(count);
  std::string& data = entries_[h->second.path].data;
  if (h->second.appendAtEnd) h->second.position = data.size();
  const std::size_t at = h->second.position;
  if (count == 0) {
    data.resize(at);
    return {};
  }
  // Bytes beyond the end of the file take room on the disk; overwritten ones do not.
  const std::size_t growth = at + count > data.size() ? at + count - std::max(at, data.size()) : 0;
  std::size_t n = count;
  if (growth > diskFree) n = count - (growth - diskFree);
  if (at + n > data.size()) data.resize(at + n);
  std::memcpy(data.data() + at, from, n);
  diskFree -= std::min(growth, diskFree);
  h->second.position = at + n;
  return {n, kNoError};
}

Answer FakeFiles::seek(Handle handle, std::int64_t offset, Origin origin) {
  if (Answer failed; fails(Call::seek, failed)) return failed;
  const auto h = handles_.find(handle);
  if (h == handles_.end()) return fail(kInvalidHandle);
  const std::int64_t size = static_cast<std::int64_t>(entries_[h->second.path].data.size());
  const std::int64_t base = origin == Origin::start ? 0
                            : origin == Origin::current
                                ? static_cast<std::int64_t>(h->second.position)
                                : size;
  h->second.position = static_cast<std::uint64_t>(std::max<std::int64_t>(0, base + offset));
  return {h->second.position, kNoError};
}

Answer FakeFiles::close(Handle handle) {
  const auto h = handles_.find(handle);
  if (h == handles_.end()) return fail(kInvalidHandle);
  handles_.erase(h);
  if (Answer failed; fails(Call::close, failed)) return failed;
  return {};
}

void FakeFiles::appendAtEnd(Handle handle) {
  if (const auto h = handles_.find(handle); h != handles_.end()) h->second.appendAtEnd = true;
}

Answer FakeFiles::remove(const std::string& name) {
  if (Answer failed; fails(Call::remove, failed)) return failed;
  const std::string k = key(name);
  if (driveFault(k)) return {0, kFailedOnDriveFault};
  if (parentMissing(k)) return fail(kPathNotFound);
  const auto it = entries_.find(k);
  if (it == entries_.end()) return fail(kFileNotFound);
  if (it->second.directory || (it->second.attributes & kReadOnly)) return fail(kAccessDenied);
  entries_.erase(it);
  return {};
}

Answer FakeFiles::findFirst(const std::string& name, std::string& found) {
  if (Answer failed; fails(Call::findFirst, failed)) return failed;
  const std::string k = key(name);
  if (driveFault(k)) return {0, kFailedOnDriveFault};
  if (parentMissing(k)) return fail(kPathNotFound);
  const auto it = entries_.find(k);
  if (it == entries_.end() || it->second.directory ||
      (it->second.attributes & (kHidden | kSystem))) {
    return fail(kFileNotFound);
  }
  found = k.substr(k.rfind('\\') + 1);
  return {};
}

// ---- Screen ----------------------------------------------------------------------------------

FakeScreen::FakeScreen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns), ' ') {}

void FakeScreen::readCursor(int& row, int& column) {
  row = cursorRow_;
  column = cursorColumn_;
}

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
  if (lines > 0) ++scrolls;
  const int height = bottom - top + 1;
  if (lines == 0 || lines >= height) lines = height;
  for (int r = top; r <= bottom; ++r) {
    for (int c = 0; c < columns_; ++c) {
      cell(r, c) = r + lines <= bottom ? cell(r + lines, c) : ' ';
    }
  }
}

void FakeScreen::writeRepeated(std::uint8_t byte, int count) {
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
  const auto begin = cells_.begin() + (r - 1) * columns_;
  return {begin, begin + columns_};
}

void FakeScreen::fill(char c) {
  std::fill(cells_.begin(), cells_.end(), c);
}

void FakeScreen::placeCursor(int row, int column) {
  cursorRow_ = row - 1;
  cursorColumn_ = column - 1;
}

// ---- Process ---------------------------------------------------------------------------------

void FakeProcess::flushKeyboard() {
  events.push_back("flush");
  keys.clear();
}

std::uint8_t FakeProcess::readKeyUnechoed() {
  events.push_back("key");
  if (keys.empty()) return 0;
  const std::uint8_t key = keys.front();
  keys.pop_front();
  return key;
}

void FakeProcess::pause(int) {
  events.push_back("pause");
}

}  // namespace quipdex::platform
