// The line reader over any bytes, on the in-memory disk. The lines that readLine gives until
// atEnd must be those of a plain byte-by-byte reading of the CR, LF, NUL and 1Ah rules, and
// readLines, in one call or cut anywhere and then continued with readLine, must agree with
// them. Apart from that model: the lines and their terminators never take more bytes than
// the input holds before its first 1Ah, and a line holds a CR only right after an LF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "errors/failure.h"
#include "files/block_loop.h"
#include "files/file_layer.h"
#include "fuzz_check.h"
#include "platform/fake/fake_platform.h"

namespace {

constexpr char kNul = '\x00';
constexpr char kLf = '\x0A';
constexpr char kCr = '\x0D';
constexpr char kEndOfFile = '\x1A';
constexpr std::size_t kLongestLine = 32766;
constexpr int kFile = 1;
const std::string kUntouched(1, kNul);  // no line can hold a NUL

struct Lines {
  std::vector<std::string> lines;
  bool tooLong = false;  // the line after the last one given is longer than allowed
};

// The rules, one byte at a time: a CR ends a line and takes an LF behind it along; an LF is
// text, and so is the byte right after a run of LFs, even a CR; NULs vanish; the data end at
// the first 1Ah.
Lines modelLines(std::string_view bytes) {
  const std::size_t end = std::min(bytes.find(kEndOfFile), bytes.size());
  Lines model;
  std::size_t at = 0;
  while (at < end) {
    std::string text;
    const auto add = [&](char c) {
      if (c != kNul) text += c;
    };
    char b = bytes[at++];
    for (;;) {
      if (b == kCr) {
        if (at < end && bytes[at] == kLf) ++at;
        break;
      }
      add(b);
      if (b == kLf) {
        while (at < end && bytes[at] == kLf)
          add(bytes[at++]);
        if (at == end) break;
        add(bytes[at++]);
      }
      if (at == end) break;
      b = bytes[at++];
    }
    if (text.size() > kLongestLine) {
      model.tooLong = true;
      break;
    }
    model.lines.push_back(text);
  }
  return model;
}

std::string lastNonEmpty(const std::vector<std::string>& lines, std::size_t count) {
  for (std::size_t i = count; i > 0; --i) {
    if (!lines[i - 1].empty()) return lines[i - 1];
  }
  return kUntouched;
}

// readLine until atEnd, from where the file stands; false when a line was too long.
bool readRest(quipdex::FileLayer& files, std::vector<std::string>& into) {
  try {
    while (!files.atEnd(kFile))
      into.push_back(files.readLine(kFile));
  } catch (const quipdex::Failure& failure) {
    FUZZ_CHECK(failure.number == 5, "readLine raised %d", failure.number);
    return false;
  }
  try {
    files.readLine(kFile);
  } catch (const quipdex::Failure& failure) {
    FUZZ_CHECK(failure.number == 62, "readLine at the end raised %d", failure.number);
    return true;
  }
  FUZZ_FAIL("readLine at the end gave a line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quipdex;
  if (size == 0) return 0;
  // The first byte: where readLines is cut (bits 0 to 3), whether the baseline block loop
  // reads instead of the fastest (bit 4), and whether bytes without a CR are repeated past
  // the longest line (the byte FFh). Bytes with a CR would only repeat short lines, which
  // cost time and reach nothing new.
  const std::uint8_t options = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (options == 0xFF && !bytes.empty() && bytes.find(kCr) == std::string::npos) {
    const std::string unit = bytes;
    while (bytes.size() <= kLongestLine + 1)
      bytes += unit;
  }
  const Lines model = modelLines(bytes);

  platform::FakeFileSystem disk;
  disk.addFile("C:\\F.TXT", bytes);
  platform::DosFileRules dos(disk);
  FileLayer files(dos, options & 0x10 ? plainBlocksOf(BlockLoop::baseline) : takePlainBlocks);

  // readLine until atEnd.
  files.openFile("C:\\F.TXT", kFile, FileMode::read);
  std::vector<std::string> lines;
  const bool whole = readRest(files, lines);
  files.closeAllFiles();

  const std::size_t end = std::min(bytes.find(kEndOfFile), bytes.size());
  std::size_t taken = 0;
  for (const std::string& line : lines) {
    taken += line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
      FUZZ_CHECK(line[i] != kCr || (i > 0 && line[i - 1] == kLf), "a CR inside a line");
      FUZZ_CHECK(line[i] != kNul && line[i] != kEndOfFile, "a NUL or 1Ah inside a line");
    }
  }
  if (!lines.empty()) taken += lines.size() - 1;  // a terminator behind all but the last
  FUZZ_CHECK(taken <= end, "%zu bytes of lines out of %zu bytes of data", taken, end);
  FUZZ_CHECK(lines == model.lines && whole != model.tooLong,
             "readLine gave %zu lines%s, the rules %zu%s", lines.size(),
             whole ? "" : " and a long one", model.lines.size(),
             model.tooLong ? " and a long one" : "");

  // readLines in one call.
  files.openFile("C:\\F.TXT", kFile, FileMode::read);
  std::string held = kUntouched;
  try {
    const std::uint64_t count =
        files.readLines(kFile, std::numeric_limits<std::uint64_t>::max(), held);
    FUZZ_CHECK(!model.tooLong, "readLines read past a line that is too long");
    FUZZ_CHECK(count == lines.size(), "readLines counted %llu lines, readLine %zu",
               static_cast<unsigned long long>(count), lines.size());
    FUZZ_CHECK(held == lastNonEmpty(lines, lines.size()), "readLines held another line");
    FUZZ_CHECK(files.atEnd(kFile), "data remain after readLines read them all");
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.number == 5 && model.tooLong, "readLines raised %d", failure.number);
  }
  files.closeAllFiles();

  // readLines cut short, then readLine for the rest.
  const std::uint64_t cut = options & 0x0F;
  files.openFile("C:\\F.TXT", kFile, FileMode::read);
  held = kUntouched;
  try {
    const std::uint64_t count = files.readLines(kFile, cut, held);
    const std::size_t expected = std::min<std::size_t>(cut, model.lines.size());
    FUZZ_CHECK(count == expected, "readLines of %llu counted %llu, expected %zu",
               static_cast<unsigned long long>(cut), static_cast<unsigned long long>(count),
               expected);
    FUZZ_CHECK(held == lastNonEmpty(model.lines, expected), "readLines of %llu held another line",
               static_cast<unsigned long long>(cut));
    std::vector<std::string> rest(model.lines.begin(), model.lines.begin() + expected);
    const bool restWhole = readRest(files, rest);
    FUZZ_CHECK(rest == model.lines && restWhole != model.tooLong,
               "after readLines of %llu, readLine went on differently",
               static_cast<unsigned long long>(cut));
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.number == 5 && model.tooLong && cut > model.lines.size(),
               "readLines of %llu raised %d", static_cast<unsigned long long>(cut), failure.number);
  }
  files.closeAllFiles();
  return 0;
}
