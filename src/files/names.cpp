#include "files/names.h"

#include <vector>

#include "errors/failure.h"

namespace quipdex {

namespace {

constexpr std::size_t kLongestPreparedName = 129;
constexpr int kBadFileName = 64;
constexpr int kDeviceUnavailable = 68;

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// Bytes refused inside a component: control bytes and " + , : ; < = > [ ] |
bool isRefused(unsigned char c) {
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return c < 0x20;
  }
}

char toCapital(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// One component of the path being built, with the separator written before it.
struct Component {
  char separator;
  std::string text;
  bool written;  // from the name itself, not from the current directory
};

// Shapes one written component to eight plus three, checking its bytes left to right.
std::string shapeComponent(std::string_view raw, bool& pattern) {
  if (raw.front() == '.') raiseError(kBadFileName);  // "." and ".." are handled by the caller
  std::string shaped;
  std::size_t baseLength = 0;
  std::size_t extensionLength = 0;
  bool inExtension = false;
  for (const char raw_c : raw) {
    const auto byte = static_cast<unsigned char>(raw_c);
    if (isRefused(byte)) raiseError(kBadFileName);
    const char c = toCapital(raw_c);
    if (c == '.') {
      if (inExtension) raiseError(kBadFileName);
      inExtension = true;
      shaped += '.';
      continue;
    }
    if (c == '*' || c == '?') pattern = true;
    if (!inExtension && baseLength == 8) {
      inExtension = true;  // a dot inserted after the eighth character
      shaped += '.';
    }
    if (!inExtension) {
      shaped += c;
      ++baseLength;
    } else if (extensionLength++ < 3) {
      shaped += c;
    }
  }
  return shaped;
}

std::vector<Component> currentDirectoryComponents(platform::DosFiles& dos, int drive) {
  std::string directory;
  if (!dos.currentDirectory(drive, directory).ok()) raiseError(kDeviceUnavailable);
  std::vector<Component> components;
  std::size_t start = 0;
  while (start < directory.size()) {
    std::size_t end = directory.find('\\', start);
    if (end == std::string::npos) end = directory.size();
    components.push_back({'\\', directory.substr(start, end - start), false});
    start = end + 1;
  }
  return components;
}

}  // namespace

PreparedName prepareName(platform::DosFiles& dos, std::string_view name) {
  // 1. The drive.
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

  // 2. The directory: a relative name starts from the drive's current directory.
  std::vector<Component> components;
  char rootSeparator = '\\';
  if (!name.empty() && isSeparator(name.front())) {
    rootSeparator = name.front();
    name.remove_prefix(1);
  } else {
    components = currentDirectoryComponents(dos, drive);
  }

  // 3 to 7. The written components, left to right; "." is dropped, ".." climbs one up.
  PreparedName prepared;
  char separator = '\\';
  while (!name.empty()) {
    std::size_t end = 0;
    while (end < name.size() && !isSeparator(name[end]))
      ++end;
    const std::string_view raw = name.substr(0, end);
    if (raw == "..") {
      if (components.empty()) raiseError(kBadFileName);
      components.pop_back();
    } else if (raw.empty()) {
      components.push_back({separator, {}, true});
    } else if (raw != ".") {
      components.push_back({separator, shapeComponent(raw, prepared.pattern), true});
    }
    if (end == name.size()) break;
    separator = name[end];
    name.remove_prefix(end + 1);
    if (name.empty()) components.push_back({separator, {}, true});  // ends in a separator
  }

  // 8. The length, counted as if a relative name began at the root.
  std::size_t counted = 3;
  prepared.path = {static_cast<char>('A' + drive), ':'};
  if (components.empty()) prepared.path += rootSeparator;
  bool first = true;
  std::size_t writtenLength = 0;
  for (const Component& component : components) {
    prepared.path += first ? rootSeparator : component.separator;
    prepared.path += component.text;
    if (component.written) writtenLength += 1 + component.text.size();
    first = false;
  }
  if (writtenLength > 0) counted = 2 + writtenLength;
  if (counted > kLongestPreparedName) raiseError(kBadFileName);
  return prepared;
}

}  // namespace quipdex
