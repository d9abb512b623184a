#include "files/names.h"

#include <algorithm>
#include <cstddef>

#include "errors/failure.h"
#include "platform/dos_bytes.h"

namespace quipdex {

namespace {

constexpr std::size_t kLongestPreparedName = 129;

// Shapes one written component to eight plus three, checking its bytes left to right, and
// adds it to `out`.
void appendShaped(std::string_view raw, bool& pattern, std::string& out) {
  if (raw.front() == '.') raiseError(kBadFileName);  // "." and ".." are handled by the caller
  std::size_t baseLength = 0;
  std::size_t extensionLength = 0;
  bool inExtension = false;
  for (const char raw_c : raw) {
    const auto byte = static_cast<unsigned char>(raw_c);
    if (isRefusedInName(byte)) raiseError(kBadFileName);
    const char c = toCapital(raw_c);
    if (c == '.') {
      if (inExtension) raiseError(kBadFileName);
      inExtension = true;
      out += '.';
      continue;
    }
    if (c == '*' || c == '?') pattern = true;
    if (!inExtension && baseLength == 8) {
      inExtension = true;  // a dot inserted after the eighth character
      out += '.';
    }
    if (!inExtension) {
      out += c;
      ++baseLength;
    } else if (extensionLength++ < 3) {
      out += c;
    }
  }
}

}  // namespace

// The path is built in place: "X:", then each component with the separator before it (the
// first one with the root's). Written components follow those of the current directory, so
// ".." removes written ones first. A written component holds no separator, and one of the
// current directory no "\\", so ".." cuts the path at the last separator it can be behind.
PreparedName prepareName(platform::DosFileServices& dos, std::string_view name) {
  // The drive: the one written, or the current one.
  int drive;
  if (name.size() >= 2 && name[1] == ':') {
    const char letter = toCapital(name[0]);
    if (letter < 'A' || letter > 'Z') raiseError(kDeviceUnavailable);
    drive = letter - 'A';
    name.remove_prefix(2);
  } else {
    drive = dos.currentDrive();
  }
  if (!dos.driveExists(drive)) raiseError(kDeviceUnavailable);
  PreparedName prepared;
  std::string& path = prepared.path;
  path = {static_cast<char>('A' + drive), ':'};
  constexpr std::size_t kNoComponent = 2;  // the size of the path without components

  // The directory: a relative name starts from the drive's current directory.
  char rootSeparator = '\\';
  if (!name.empty() && isSeparator(name.front())) {
    rootSeparator = name.front();
    name.remove_prefix(1);
  } else {
    std::string directory;
    if (!dos.currentDirectory(drive, directory).ok()) raiseError(kDeviceUnavailable);
    path.reserve(kNoComponent + 1 + directory.size() + 1 + name.size());
    for (std::size_t start = 0; start < directory.size();) {
      const std::size_t end = std::min(directory.find('\\', start), directory.size());
      path += '\\';
      path.append(directory, start, end - start);
      start = end + 1;
    }
  }

  // The written components, left to right; "." is dropped, ".." climbs one up. Each with
  // its separator, they are the path behind directoryEnd.
  std::size_t directoryEnd = path.size();
  char separator = '\\';
  const auto add = [&](char before) {
    path += path.size() == kNoComponent ? rootSeparator : before;
  };
  while (!name.empty()) {
    std::size_t end = 0;
    while (end < name.size() && !isSeparator(name[end]))
      ++end;
    const std::string_view raw = name.substr(0, end);
    if (raw == "..") {
      if (path.size() == kNoComponent) raiseError(kBadFileName);
      if (path.size() > directoryEnd) {
        path.resize(path.find_last_of("\\/"));
      } else {
        path.resize(path.rfind('\\'));
        directoryEnd = path.size();
      }
    } else if (raw != ".") {
      add(separator);
      if (!raw.empty()) appendShaped(raw, prepared.pattern, path);
    }
    if (end == name.size()) break;
    separator = name[end];
    name.remove_prefix(end + 1);
    if (name.empty()) {  // ends in a separator: an empty last component
      add(separator);
    }
  }

  // The length, counted as if a relative name began at the root.
  const std::size_t writtenLength = path.size() - directoryEnd;
  if (path.size() == kNoComponent) path += rootSeparator;
  const std::size_t counted = writtenLength > 0 ? 2 + writtenLength : 3;
  if (counted > kLongestPreparedName) raiseError(kBadFileName);
  return prepared;
}

bool samePreparedName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool separators = isSeparator(a[i]) && isSeparator(b[i]);
    if (!separators && toCapital(a[i]) != toCapital(b[i])) return false;
  }
  return true;
}

}  // namespace quipdex
