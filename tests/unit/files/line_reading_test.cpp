// Line reading on the real back end of the host: the byte rules of CR, LF, NUL and 1Ah, long lines
// and the 512-byte buffer boundary. Then a plain byte-by-byte reference reader, written
// straight from the reading rules, against the fast block scanner over generated files full
// of the awkward cases, on the in-memory disk and on the host. Every case that reads through
// the file layer runs once with each version of the block loop.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "errors/failure.h"
#include "files/block_loop.h"
#include "files/file_layer.h"
#include "files/line_blocks.h"
#include "platform/fake/fake_platform.h"
#include "support/host_temp_dir.h"

namespace quipdex {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';
constexpr char kEof = '\x1A';

std::string bytes(std::initializer_list<std::string> parts) {
  std::string all;
  for (const auto& p : parts)
    all += p;
  return all;
}

// Readable form of a byte string for failure messages, cut in the middle when long.
std::string shown(const std::string& s) {
  std::string out;
  const auto add = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        static const char* hex = "0123456789ABCDEF";
        out += "<";
        out += hex[c >> 4];
        out += hex[c & 15];
        out += ">";
      }
    }
  };
  if (s.size() <= 80) {
    add(0, s.size());
  } else {
    add(0, 30);
    out += "...(" + std::to_string(s.size()) + " bytes)...";
    add(s.size() - 30, s.size());
  }
  return out;
}

// ---- Both block loops ----------------------------------------------------------------------

// A suite of cases for one version of the block loop; the AVX2 version is skipped where this
// build or this processor cannot run it.
class WithBlockLoop : public ::testing::TestWithParam<BlockLoop> {
 protected:
  void SetUp() override {
    blocks = plainBlocksOf(GetParam());
    if (blocks == nullptr) {
      GTEST_SKIP() << "no AVX2 block loop: built for another processor family, or this "
                      "processor lacks AVX2, POPCNT or BMI1";
    }
  }

  PlainBlocks blocks = nullptr;
};

const auto kBothLoops = ::testing::Values(BlockLoop::baseline, BlockLoop::avx2);

std::string loopName(const ::testing::TestParamInfo<BlockLoop>& info) {
  return info.param == BlockLoop::baseline ? "Baseline" : "Avx2";
}

// Call after call, the file layer's loop takes the same runs as each version of the loop on
// the same buffers: at its first calls, at its choice and with the loop it settled on.
TEST(BlockLoopChoice, TheFileLayerTakesTheRunsOfEveryVersion) {
  const auto fields = [](const PlainRun& r) {
    return std::make_tuple(r.position, r.lines, r.afterCr, r.lineStart, r.heldEnd, r.heldStart);
  };
  std::mt19937 random(20);
  const std::string bytes = std::string("xxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\r\n\n") + '\0' + '\x1A';
  std::vector<std::uint8_t> buffer(kFileBufferSize + kBlock);
  for (int call = 0; call < 300; ++call) {
    SCOPED_TRACE(call);
    // Mostly plain text with line ends; now and then a byte that stops the blocks.
    const bool plain = call % 4 != 0;
    for (auto& b : buffer) {
      b = static_cast<std::uint8_t>(bytes[random() % (bytes.size() - (plain ? 2 : 0))]);
      if (plain && b == kLf) b = 'x';  // every LF of a plain block follows a CR
    }
    for (std::size_t i = 1; i < buffer.size(); ++i) {
      if (plain && buffer[i - 1] == kCr && random() % 2 == 0) buffer[i] = kLf;
    }
    const std::size_t position = random() % (2 * kBlock);
    const std::size_t end = position + random() % (kFileBufferSize - position + 1);
    const std::uint64_t lines = random() % 3;
    const std::uint64_t count = lines + 1 + random() % 40;
    const bool afterCr = random() % 2 == 0;
    const bool textBefore = random() % 2 == 0;
    const bool keepEmpty = random() % 2 == 0;
    const PlainRun taken = takePlainBlocks(buffer.data(), position, end, lines, count, afterCr,
                                           position, textBefore, keepEmpty);
    for (const BlockLoop loop : {BlockLoop::baseline, BlockLoop::avx2}) {
      const PlainBlocks version = plainBlocksOf(loop);
      if (version == nullptr) continue;
      EXPECT_EQ(fields(taken), fields(version(buffer.data(), position, end, lines, count, afterCr,
                                              position, textBefore, keepEmpty)))
          << (loop == BlockLoop::baseline ? "baseline" : "AVX2");
    }
  }
}

// ---- The byte cases on the host ------------------------------------------------------------

struct ByteCase {
  const char* what;
  std::string data;
  std::vector<std::string> lines;
  int finalError;  // what readLine raises after the lines: 62 at the end, 5 for a long line
};

std::vector<ByteCase> byteCases() {
  const std::string x300(300, 'x');
  const std::string x32766(32766, 'x');
  const std::string x511(511, 'x');
  std::string nulSpread = x32766;  // 32,766 bytes of text with NULs among them
  for (std::size_t i = 1000; i < nulSpread.size(); i += 1000)
    nulSpread.insert(i, 1, kNul);
  return {
      {"two CR LF lines", "A\r\nB\r\n", {"A", "B"}, 62},
      {"1Ah after a line", bytes({"A\r\n", "\x1A", "B\r\n"}), {"A"}, 62},
      {"no final terminator", "A\r\nB", {"A", "B"}, 62},
      {"empty file", "", {}, 62},
      {"1Ah first", bytes({"\x1A", "A\r\n"}), {}, 62},
      {"LF inside a line", "A\nB\r\n", {"A\nB"}, 62},
      {"LF CR inside a line", "A\n\rB\r\n", {"A\n\rB"}, 62},
      {"CR alone ends a line", "A\rB\r\n", {"A", "B"}, 62},
      {"CR CR LF", "A\r\r\n", {"A", ""}, 62},
      {"NUL dropped", bytes({"A", std::string(1, kNul), "B\r\n"}), {"AB"}, 62},
      {"empty lines", "\r\n\r\n", {"", ""}, 62},
      {"CR at the very end", "A\r", {"A"}, 62},
      {"CR alone as the file", "\r", {""}, 62},
      {"LF alone as the file", "\n", {"\n"}, 62},
      {"LF CR as the file", "\n\r", {"\n\r"}, 62},
      {"LF at the end", "A\n", {"A\n"}, 62},
      {"run of LFs", "A\n\n\nB\r\n", {"A\n\n\nB"}, 62},
      {"LF NUL CR ends the line",
       bytes({"A\n", std::string(1, kNul), "\rB\r\n"}),
       {"A\n", "B"},
       62},
      {"LF CR LF", "A\n\r\n", {"A\n\r\n"}, 62},
      {"LF CR CR LF", "A\n\r\r\n", {"A\n\r"}, 62},
      {"line of NULs", bytes({std::string(3, kNul), "\r\n", "B\r\n"}), {"", "B"}, 62},
      {"one NUL as the file", std::string(1, kNul), {""}, 62},
      {"NUL after the last line", bytes({"A\r\n", std::string(1, kNul)}), {"A", ""}, 62},
      {"CR then 1Ah", "A\r\x1A\n", {"A"}, 62},
      {"LF then 1Ah", "A\n\x1A", {"A\n"}, 62},
      {"1Ah inside a line", bytes({"A\r\nB", "\x1A", "C\r\n"}), {"A", "B"}, 62},
      {"300-byte line", x300 + "\r\nB\r\n", {x300, "B"}, 62},
      {"32,766-byte line", "A\r\n" + x32766 + "\r\nB", {"A", x32766, "B"}, 62},
      {"32,766-byte last line, no terminator", x32766, {x32766}, 62},
      {"32,766 bytes of text among NULs", nulSpread + "\r\n", {x32766}, 62},
      {"32,767-byte line", "A\r\n" + x32766 + "x\r\nB\r\n", {"A"}, 5},
      {"32,767-byte last line, no terminator", x32766 + "x", {}, 5},
      {"32,767 bytes with LFs", std::string(32767, kLf) + "\r\n", {}, 5},
      {"40,000-byte line", std::string(40000, 'y') + "\r\n", {}, 5},
      {"CR LF across the buffer boundary", x511 + "\r\nB\r\n", {x511, "B"}, 62},
      {"CR at the buffer's last byte, 1Ah next", x511 + "\r\x1A", {x511}, 62},
      {"LF CR across the buffer boundary", x511 + "\n\rB\r\n", {x511 + "\n\rB"}, 62},
      {"line ends at the buffer's end",
       std::string(510, 'x') + "\r\nB\r\n",
       {std::string(510, 'x'), "B"},
       62},
  };
}

class LineReadingOnHost : public WithBlockLoop {
 protected:
  testing::HostTempDir dir;
  testing::HostDos host;
};

TEST_P(LineReadingOnHost, ByteCases) {
  FileLayer files(host, blocks);
  for (const ByteCase& c : byteCases()) {
    SCOPED_TRACE(c.what);
    dir.write("CASE.TXT", c.data);
    // Alternately atEnd and readLine, as the delivery reads.
    files.openFile("CASE.TXT", 1, FileMode::read);
    std::vector<std::string> lines;
    int error = 0;
    try {
      while (!files.atEnd(1))
        lines.push_back(files.readLine(1));
      EXPECT_TRUE(files.atEnd(1)) << "once true, atEnd stays true";
      files.readLine(1);
    } catch (const Failure& f) {
      error = f.number;
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(error, c.finalError);
    files.closeAllFiles();

    // readLine alone gives the same lines.
    files.openFile("case.txt", 1, FileMode::read);
    lines.clear();
    error = 0;
    try {
      for (;;)
        lines.push_back(files.readLine(1));
    } catch (const Failure& f) {
      error = f.number;
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(error, c.finalError);
    files.closeAllFiles();
  }
}

// ---- The reference reader ------------------------------------------------------------------

// The reading rules taken literally, one byte at a time, with nothing done for speed.
class ReferenceReader {
 public:
  explicit ReferenceReader(const std::string& data) : data_(data) {}

  std::string readLine() {
    int b = take();
    if (b < 0) raiseError(kInputPastEnd);
    std::string text;
    for (;;) {
      if (b == kCr) {
        const int next = take();
        if (next >= 0 && next != kLf) putBack();
        return text;
      }
      if (b == kLf) {
        add(text, b);
        b = take();
        while (b == kLf) {
          add(text, b);
          b = take();
        }
        if (b < 0) return text;
        if (b != kNul) add(text, b);  // a CR is text here
      } else if (b != kNul) {
        add(text, b);
      }
      b = take();
      if (b < 0) return text;
    }
  }

  bool atEnd() {
    if (!remain_) return true;
    if (take() < 0) return true;
    putBack();
    return false;
  }

  // atEnd before every readLine, up to n lines.
  std::uint64_t readLines(std::uint64_t n, std::string& held) {
    std::uint64_t count = 0;
    while (count < n && !atEnd()) {
      const std::string line = readLine();
      ++count;
      if (!line.empty()) held = line;
    }
    return count;
  }

 private:
  // The next byte, or -1 when no data remain; the physical end and a 1Ah end them for good.
  int take() {
    if (!remain_) return -1;
    if (pos_ == data_.size() || data_[pos_] == kEof) {
      remain_ = false;
      return -1;
    }
    return static_cast<unsigned char>(data_[pos_++]);
  }
  void putBack() { --pos_; }
  static void add(std::string& text, int b) {
    text += static_cast<char>(b);
    if (text.size() > 32766) raiseError(kIllegalFunctionCall);
  }

  const std::string& data_;
  std::size_t pos_ = 0;
  bool remain_ = true;
};

TEST(ReferenceReader, AgreesWithTheByteCases) {
  // The reference itself must pass the listed cases before it may judge the scanner.
  for (const ByteCase& c : byteCases()) {
    ReferenceReader ref(c.data);
    std::vector<std::string> lines;
    int error = 0;
    try {
      while (!ref.atEnd())
        lines.push_back(ref.readLine());
      ref.readLine();
    } catch (const Failure& f) {
      error = f.number;
    }
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(error, c.finalError) << c.what;
  }
}

// ---- Generated files -----------------------------------------------------------------------

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::string file() {
    std::string data;
    const std::size_t target = 200 + pick(9000);
    const bool withEof = pick(4) == 0;   // 1Ah among the random bytes
    const bool longLine = pick(6) == 0;  // one line too long somewhere
    std::size_t longAt = longLine ? pick(target) : SIZE_MAX;
    while (data.size() < target) {
      if (data.size() >= longAt) {
        const std::size_t length = 32766 + pick(3) * (1 + pick(400));  // 32,766 is still fine
        data += std::string(length, 'L');
        data += "\r\n";
        longAt = SIZE_MAX;
        continue;
      }
      piece(data, withEof);
    }
    if (pick(5) == 0) {  // an end mark in the middle, junk behind it
      data.insert(pick(data.size() + 1), 1, kEof);
      data += "junk\r\nafter\r\n";
    }
    return data;
  }

  std::size_t pick(std::size_t n) { return n == 0 ? 0 : rng_() % n; }

 private:
  void piece(std::string& data, bool withEof) {
    switch (pick(14)) {
      case 0:
      case 1:
        data += std::string(1 + pick(pick(4) == 0 ? 300 : 40), static_cast<char>('a' + pick(26)));
        data += "\r\n";
        break;
      case 2:
        data += "\n\r";
        break;
      case 3:
        data += {kLf, kNul, kCr};
        break;
      case 4:
        data += pick(2) ? "\n" : "\r";
        break;
      case 5:
        data += kNul;
        break;
      case 6:  // a run of empty lines
        for (std::size_t n = 1 + pick(8); n > 0; --n)
          data += "\r\n";
        break;
      case 7:  // a line of only NULs
        data += std::string(1 + pick(70), kNul);
        data += "\r\n";
        break;
      case 8:  // very short lines
        for (std::size_t n = 1 + pick(20); n > 0; --n) {
          data += static_cast<char>('0' + pick(10));
          data += "\r\n";
        }
        break;
      case 9:
      case 10: {  // bytes of a small alphabet
        static const char alphabet[] = {'A', kCr, kLf, kNul, kEof};
        for (std::size_t n = 1 + pick(40); n > 0; --n) {
          const char c = alphabet[pick(withEof ? 5 : 4)];
          if (c != kEof || pick(20) == 0) data += c;
        }
        break;
      }
      default: {  // an awkward pair or three straddling a 64-byte block or the 512-byte buffer
        static const char* const awkward[] = {"\r\n", "\n\r", "\r\r\n", "\n\n\r", "\r\n\r\n"};
        const std::string bits = awkward[pick(5)];
        const std::size_t period = pick(3) == 0 ? 512 : 64;
        const std::size_t before = 1 + pick(bits.size() - 1);  // bytes before the boundary
        const std::size_t filler = (period - (data.size() + before) % period) % period;
        data += std::string(filler, pick(4) == 0 ? kNul : 'p');
        data += bits;
        break;
      }
    }
  }

  std::mt19937 rng_;
};

// One reader under test: the file layer on some disk, or the reference.
struct Outcome {
  int error = 0;
  std::string text;  // the line, or the held line
  std::uint64_t count = 0;
  bool flag = false;
  bool operator==(const Outcome&) const = default;
};

std::string describe(const Outcome& o) {
  if (o.error != 0) return "error " + std::to_string(o.error);
  return "count " + std::to_string(o.count) + ", flag " + (o.flag ? "true" : "false") +
         ", text \"" + shown(o.text) + "\"";
}

template <class Call>
Outcome outcomeOf(Call&& call) {
  Outcome o;
  try {
    call(o);
  } catch (const Failure& f) {
    o = Outcome{};
    o.error = f.number;
  }
  return o;
}

enum class Op : std::uint8_t { atEnd, readLine, readLines };

struct Step {
  Op op;
  std::uint64_t n;
};

const char* opName(Op op) {
  switch (op) {
    case Op::atEnd:
      return "atEnd";
    case Op::readLine:
      return "readLine";
    case Op::readLines:
      break;
  }
  return "readLines";
}

// Runs the steps against the reference and the file layer side by side; true when every
// answer agrees. Stops at the first error, which ends what the state promises.
bool agree(const std::string& data, const std::vector<Step>& steps, FileLayer& files,
           const std::string& name, std::string& report) {
  ReferenceReader ref(data);
  files.openFile(name, 1, FileMode::read);
  bool same = true;
  for (std::size_t i = 0; i < steps.size() && same; ++i) {
    const Step s = steps[i];
    const std::string sentinel = "<held before>";
    const Outcome want = outcomeOf([&](Outcome& o) {
      switch (s.op) {
        case Op::atEnd:
          o.flag = ref.atEnd();
          break;
        case Op::readLine:
          o.text = ref.readLine();
          break;
        case Op::readLines:
          o.text = sentinel;
          o.count = ref.readLines(s.n, o.text);
          break;
      }
    });
    const Outcome got = outcomeOf([&](Outcome& o) {
      switch (s.op) {
        case Op::atEnd:
          o.flag = files.atEnd(1);
          break;
        case Op::readLine:
          o.text = files.readLine(1);
          break;
        case Op::readLines:
          o.text = sentinel;
          o.count = files.readLines(1, s.n, o.text);
          break;
      }
    });
    if (!(want == got)) {
      same = false;
      report = "step " + std::to_string(i) + " " + opName(s.op) + "(" + std::to_string(s.n) +
               "): reference " + describe(want) + "; file layer " + describe(got) + "\nfile " +
               shown(data);
    }
    if (want.error != 0) break;
  }
  files.closeAllFiles();
  return same;
}

// The counts to try for a file: every small one, some around its line count, some at random,
// and the largest (the delivery's "every line").
std::vector<std::uint64_t> countsFor(const std::string& data, Generator& g) {
  ReferenceReader ref(data);
  std::uint64_t lines = 0;
  try {
    std::string held;
    lines = ref.readLines(std::numeric_limits<std::uint64_t>::max(), held);
  } catch (const Failure&) {
    lines = 0;
  }
  std::vector<std::uint64_t> counts;
  for (std::uint64_t n = 1; n <= 12; ++n)
    counts.push_back(n);
  for (std::uint64_t n : {lines - 1, lines, lines + 1}) {
    if (n > 12 && n < (std::uint64_t{1} << 62)) counts.push_back(n);
  }
  const std::size_t around = lines > 0 ? lines : 2000;
  for (int i = 0; i < 12; ++i)
    counts.push_back(1 + g.pick(around + 2));
  counts.push_back(std::numeric_limits<std::uint64_t>::max());
  return counts;
}

// Every way of reading one file: alternately atEnd and readLine to the end; readLine alone;
// readLines of each count with the answers after it; and a random mixture of all three.
void differential(const std::string& data, FileLayer& files, const std::string& name,
                  Generator& g) {
  std::string report;
  std::vector<Step> steps;
  for (int i = 0; i < 6000; ++i) {
    steps.push_back({Op::atEnd, 0});
    steps.push_back({Op::readLine, 0});
  }
  ASSERT_TRUE(agree(data, steps, files, name, report)) << report;
  steps.assign(6000, {Op::readLine, 0});
  ASSERT_TRUE(agree(data, steps, files, name, report)) << report;
  for (std::uint64_t n : countsFor(data, g)) {
    steps = {{Op::readLines, n}, {Op::atEnd, 0}, {Op::readLine, 0}, {Op::readLines, 2}};
    ASSERT_TRUE(agree(data, steps, files, name, report)) << report;
  }
  steps.clear();
  for (int i = 0; i < 200; ++i) {
    const Op op = static_cast<Op>(g.pick(3));
    steps.push_back({op, op == Op::readLines ? g.pick(g.pick(4) == 0 ? 200 : 6) : 0});
  }
  ASSERT_TRUE(agree(data, steps, files, name, report)) << report;
}

class LineScannerAgainstReference : public WithBlockLoop {};

TEST_P(LineScannerAgainstReference, GeneratedFilesOnTheFakeDisk) {
  Generator g(20240611);
  int withLongLine = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string data = g.file();
    if (data.find(std::string(32767, 'L')) != std::string::npos) ++withLongLine;
    platform::FakeFileSystem disk;
    disk.addFile("C:\\GEN.TXT", data);
    platform::DosFileRules dos(disk);
    FileLayer files(dos, blocks);
    SCOPED_TRACE(::testing::Message() << "generated file " << i);
    differential(data, files, "GEN.TXT", g);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(withLongLine, 10) << "the generator should make lines that are too long";
}

TEST_P(LineScannerAgainstReference, GeneratedFilesOnTheHost) {
  testing::HostTempDir dir;
  testing::HostDos host;
  FileLayer files(host, blocks);
  Generator g(77);
  for (int i = 0; i < 40; ++i) {
    const std::string data = g.file();
    dir.write("GEN.TXT", data);
    SCOPED_TRACE(::testing::Message() << "generated file " << i);
    differential(data, files, "GEN.TXT", g);
    if (HasFatalFailure()) return;
  }
}

// Cases the generator reaches only by chance, each placed on every offset of a 64-byte
// block and across the buffer boundary.
TEST_P(LineScannerAgainstReference, AwkwardBytesOnEveryBlockOffset) {
  const std::string awkward[] = {
      "\r\n",   "\n\r",     "\r\r\n", std::string("\n\0\r", 3), std::string("\r\0\n", 3),
      "\n\n\r", "\r\n\r\n", "\x1A",   std::string("\0", 1),     "\r",
      "\n",
  };
  for (const std::string& bits : awkward) {
    for (std::size_t lead = 440; lead < 580; ++lead) {
      std::string data = "first\r\n" + std::string(lead, 'a') + bits + "tail\r\nlast";
      platform::FakeFileSystem disk;
      disk.addFile("C:\\GEN.TXT", data);
      platform::DosFileRules dos(disk);
      FileLayer files(dos, blocks);
      SCOPED_TRACE(::testing::Message() << "lead " << lead << ", bytes " << shown(bits));
      std::string report;
      for (std::uint64_t n = 1; n <= 5; ++n) {
        const std::vector<Step> steps = {{Op::readLines, n}, {Op::atEnd, 0}, {Op::readLine, 0}};
        ASSERT_TRUE(agree(data, steps, files, "GEN.TXT", report)) << report;
      }
      std::vector<Step> steps;
      for (int i = 0; i < 8; ++i)
        steps.push_back({i % 2 ? Op::readLine : Op::atEnd, 0});
      ASSERT_TRUE(agree(data, steps, files, "GEN.TXT", report)) << report;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BlockLoops, LineReadingOnHost, kBothLoops, loopName);
INSTANTIATE_TEST_SUITE_P(BlockLoops, LineScannerAgainstReference, kBothLoops, loopName);

}  // namespace
}  // namespace quipdex
