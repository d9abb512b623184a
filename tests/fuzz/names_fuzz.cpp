// Name preparation over any name, on the in-memory disk with a few machines to choose from:
// it fails only with 64 or 68, and a prepared name is a full 8.3 path that prepares to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/failure.h"
#include "files/names.h"
#include "fuzz_check.h"
#include "platform/dos_bytes.h"
#include "platform/fake/fake_platform.h"

namespace {

using quipdex::isSeparator;

// Each component after the drive: at most eight characters, one dot, at most three more.
void checkComponents(std::string_view path) {
  std::size_t start = 3;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end]))
      ++end;
    const std::string_view component = path.substr(start, end - start);
    const std::size_t dot = component.find('.');
    const std::size_t base = dot == std::string_view::npos ? component.size() : dot;
    FUZZ_CHECK(base <= 8, "component %.*s has a base name of %zu",
               static_cast<int>(component.size()), component.data(), base);
    if (dot != std::string_view::npos) {
      FUZZ_CHECK(component.find('.', dot + 1) == std::string_view::npos, "two dots in %s",
                 std::string(path).c_str());
      FUZZ_CHECK(component.size() - dot - 1 <= 3, "extension too long in %s",
                 std::string(path).c_str());
      FUZZ_CHECK(dot > 0, "a component starting with a dot in %s", std::string(path).c_str());
    }
    for (const char c : component) {
      const auto byte = static_cast<unsigned char>(c);
      FUZZ_CHECK(byte >= 0x20 && !(c >= 'a' && c <= 'z') &&
                     std::string_view("\"+,:;<=>[]|").find(c) == std::string_view::npos,
                 "byte %02X kept in %s", byte, std::string(path).c_str());
    }
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quipdex;
  if (size == 0) return 0;
  // The first byte picks the machine: which drives exist, the current drive, the current
  // directory (8.3 names, as the program would have made them), a failing directory query.
  const std::uint8_t machine = data[0];
  const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
  platform::FakeFileSystem disk;
  if (machine & 0x01) disk.drives.insert(0);  // A:
  if (machine & 0x02) disk.drives.insert(3);  // D:
  if (machine & 0x04) disk.current = 3;
  static const char* const kDirectories[] = {"", "SUB", "ONE\\TWO\\THREE", "ABCDEFGH.IJK\\X"};
  disk.directories[disk.current] = kDirectories[(machine >> 3) & 3];
  disk.directories[2] = kDirectories[(machine >> 5) & 3];
  disk.currentDirectoryFails = (machine & 0x80) != 0;

  platform::DosFileRules dos(disk);
  PreparedName prepared;
  try {
    prepared = prepareName(dos, name);
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.number == 64 || failure.number == 68, "error %d", failure.number);
    return 0;
  }
  const std::string& path = prepared.path;
  FUZZ_CHECK(path.size() >= 3 && path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':' &&
                 isSeparator(path[2]),
             "prepared name %s", path.c_str());
  FUZZ_CHECK(disk.drives.count(path[0] - 'A') != 0, "drive of %s does not exist", path.c_str());
  checkComponents(path);
  const bool wildcard = path.find('*') != std::string::npos || path.find('?') != std::string::npos;
  FUZZ_CHECK(!wildcard || prepared.pattern, "%s holds a wildcard but is no pattern", path.c_str());

  // A prepared name is prepared already: with its drive and root it comes out unchanged.
  try {
    const PreparedName again = prepareName(dos, path);
    FUZZ_CHECK(again.path == path, "%s prepares to %s", path.c_str(), again.path.c_str());
    FUZZ_CHECK(again.pattern == wildcard, "pattern flag of %s", path.c_str());
  } catch (const Failure& failure) {
    // Only the length can refuse it now: a relative name was counted from the root.
    FUZZ_CHECK(failure.number == 64 && path.size() > 129, "%s prepared again gives %d",
               path.c_str(), failure.number);
  }
  return 0;
}
