// Lines are read by one small state machine over the byte stream. Where a 64-byte block of
// the buffer holds only text and CR LF pairs (the usual case) it is taken as a whole: its
// line ends are counted from bit masks and only the last wanted line is noted, so that the
// cost does not depend on how short the lines are. Every other block is taken byte by byte.
#include "files/line_scanner.h"

#include <algorithm>
#include <bit>

#include "errors/failure.h"
#include "files/drive_faults.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quipdex {

namespace {

constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kEndOfFile = 0x1A;
constexpr std::size_t kLongestLine = 32766;
constexpr std::size_t kBlock = 64;
constexpr int kIllegalFunctionCall = 5;

// One bit per byte of a block: CR, LF, and NUL or 1Ah.
struct BlockMasks {
  std::uint64_t cr;
  std::uint64_t lf;
  std::uint64_t stop;
};

// Classifies `length` (1 to 64) bytes from `p`; the 64 bytes from `p` must be readable.
BlockMasks classify(const std::uint8_t* p, std::size_t length) {
  BlockMasks m{0, 0, 0};
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i eof = _mm_set1_epi8(kEndOfFile);
  const __m128i nul = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const auto bits = [](__m128i eq) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(eq)));
    };
    m.cr |= bits(_mm_cmpeq_epi8(v, cr)) << (16 * i);
    m.lf |= bits(_mm_cmpeq_epi8(v, lf)) << (16 * i);
    m.stop |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, eof))) << (16 * i);
  }
#else
  for (std::size_t i = 0; i < kBlock; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == kCr) m.cr |= bit;
    if (p[i] == kLf) m.lf |= bit;
    if (p[i] == kNul || p[i] == kEndOfFile) m.stop |= bit;
  }
#endif
  const std::uint64_t valid =
      length == kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
  m.cr &= valid;
  m.lf &= valid;
  m.stop &= valid;
  return m;
}

unsigned highestBit(std::uint64_t mask) {
  return 63 - static_cast<unsigned>(std::countl_zero(mask));
}

class Scanner {
 public:
  Scanner(platform::DosFiles& dos, OpenFile& file, std::string& held, bool keepEmpty)
      : dos_(dos), file_(file), held_(held), keepEmpty_(keepEmpty), lineStart_(file.position) {}

  std::uint64_t run(std::uint64_t count) {
    while (lines_ < count) {
      if (file_.position == file_.fill && !refill()) {
        endOfData();
        break;
      }
      const std::size_t length = std::min(kBlock, file_.fill - file_.position);
      if (takeBlock(length, count)) continue;
      if (!takeBytes(file_.position + length, count)) break;
    }
    if (lines_ == count && state_ == State::afterCr) takeLfOfTerminator();
    keepHeldLine();
    return lines_;
  }

 private:
  enum class State : std::uint8_t {
    inLine,   // ordinary bytes; a CR ends the line
    afterCr,  // a line has just ended at a CR; an LF next belongs to its terminator
    afterLf,  // an LF has just been taken as text; a CR next is text too
  };

  // ---- Blocks ------------------------------------------------------------------------------

  // Takes the block from the current position as a whole when it holds no NUL and no 1Ah,
  // every LF in it completes a CR LF pair, and the lines it ends are all wanted but the last.
  bool takeBlock(std::size_t length, std::uint64_t count) {
    if (state_ == State::afterLf) return false;
    const std::size_t base = file_.position;
    const BlockMasks m = classify(file_.buffer + base, length);
    if (m.stop != 0) return false;
    const std::uint64_t pairedLf = (m.cr << 1) | (state_ == State::afterCr ? 1 : 0);
    if ((m.lf & ~pairedLf) != 0) return false;
    const auto ended = static_cast<std::uint64_t>(std::popcount(m.cr));
    if (lines_ + ended >= count) return false;

    const std::uint64_t terminators = m.cr | m.lf;
    if (m.cr != 0) {
      const std::size_t carried = textLength(base);
      const unsigned first = static_cast<unsigned>(std::countr_zero(m.cr));
      if ((terminators & ((std::uint64_t{1} << first) - 1)) == 0) checkLength(carried + first);
      const std::uint64_t empty = m.cr & ((terminators << 1) | (carried == 0 ? 1 : 0));
      const std::uint64_t wanted = keepEmpty_ ? m.cr : m.cr & ~empty;
      if (wanted != 0) {
        const unsigned last = highestBit(wanted);
        const std::uint64_t before = terminators & ((std::uint64_t{1} << last) - 1);
        if (before != 0) {
          holdRange(base + highestBit(before) + 1, base + last);
        } else {
          holdCurrentLine(base + last);
        }
      }
      const unsigned lastTerminator = highestBit(terminators);
      partial_.clear();
      lineStart_ = base + lastTerminator + 1;
      lineStarted_ = lastTerminator + 1 < length;
      state_ = lastTerminator + 1 == length && (m.cr >> lastTerminator & 1) ? State::afterCr
                                                                            : State::inLine;
      lines_ += ended;
    } else {
      if (m.lf != 0) lineStart_ = base + 1;  // the LF of a CR LF pair split across blocks
      if (length > (m.lf != 0 ? 1u : 0u)) lineStarted_ = true;
      state_ = State::inLine;
      checkLength(textLength(base + length));
    }
    file_.position = base + length;
    return true;
  }

  // ---- Bytes -------------------------------------------------------------------------------

  // Takes bytes one at a time up to `limit` or until `count` lines are read; false when the
  // data end.
  bool takeBytes(std::size_t limit, std::uint64_t count) {
    while (file_.position < limit && lines_ < count) {
      const std::uint8_t b = file_.buffer[file_.position];
      if (b == kEndOfFile) {
        endOfData();
        return false;
      }
      takeByte(b);
    }
    return true;
  }

  void takeByte(std::uint8_t b) {
    std::size_t& position = file_.position;
    if (state_ == State::afterCr) {
      state_ = State::inLine;
      if (b == kLf) {
        lineStart_ = ++position;
        return;
      }
    }
    lineStarted_ = true;
    if (state_ == State::afterLf) {
      state_ = b == kLf ? State::afterLf : State::inLine;
    } else if (b == kCr) {
      completeLine(position);
      lineStart_ = ++position;
      state_ = State::afterCr;
      return;
    } else if (b == kLf) {
      state_ = State::afterLf;
    }
    if (b == kNul) {
      partial_.append(reinterpret_cast<const char*>(file_.buffer) + lineStart_,
                      position - lineStart_);
      lineStart_ = ++position;
      return;
    }
    ++position;
    checkLength(textLength(position));
  }

  // After the last wanted line ended at a CR: one more byte is taken, and kept when it is
  // the LF of the terminator.
  void takeLfOfTerminator() {
    if (file_.position == file_.fill && !refill()) return;
    const std::uint8_t b = file_.buffer[file_.position];
    if (b == kLf) {
      ++file_.position;
    } else if (b == kEndOfFile) {
      file_.dataRemain = false;
    }
  }

  // ---- The line being read -----------------------------------------------------------------

  // Length of the current line's text up to buffer index `end`.
  std::size_t textLength(std::size_t end) const { return partial_.size() + (end - lineStart_); }

  void checkLength(std::size_t length) const {
    if (length > kLongestLine) raiseError(kIllegalFunctionCall);
  }

  // The current line ends before buffer index `end`.
  void completeLine(std::size_t end) {
    ++lines_;
    lineStarted_ = false;
    if (keepEmpty_ || textLength(end) > 0) holdCurrentLine(end);
    partial_.clear();
  }

  // The data end: a line begun is complete without a terminator.
  void endOfData() {
    file_.dataRemain = false;
    if (lineStarted_) completeLine(file_.position);
  }

  // ---- The held line -----------------------------------------------------------------------

  void holdRange(std::size_t start, std::size_t end) {
    heldInBuffer_ = true;
    heldStart_ = start;
    heldEnd_ = end;
  }

  // Holds the current line's text up to `end`: a range while it lies in the buffer alone.
  void holdCurrentLine(std::size_t end) {
    if (partial_.empty()) {
      holdRange(lineStart_, end);
      return;
    }
    heldInBuffer_ = false;
    held_.swap(partial_);
    held_.append(reinterpret_cast<const char*>(file_.buffer) + lineStart_, end - lineStart_);
    partial_.clear();
  }

  // Copies a held range out of the buffer before the buffer changes or the scan ends.
  void keepHeldLine() {
    if (!heldInBuffer_) return;
    held_.assign(reinterpret_cast<const char*>(file_.buffer) + heldStart_, heldEnd_ - heldStart_);
    heldInBuffer_ = false;
  }

  // ---- The buffer --------------------------------------------------------------------------

  bool refill() {
    keepHeldLine();
    partial_.append(reinterpret_cast<const char*>(file_.buffer) + lineStart_,
                    file_.fill - lineStart_);
    lineStart_ = 0;
    checkLength(partial_.size());
    return refillBuffer(dos_, file_);
  }

  platform::DosFiles& dos_;
  OpenFile& file_;
  std::string& held_;
  const bool keepEmpty_;

  State state_ = State::inLine;
  std::uint64_t lines_ = 0;    // lines read so far
  std::string partial_;        // text of the current line not in the buffer any more
  std::size_t lineStart_;      // buffer index where the current line's other text begins
  bool lineStarted_ = false;   // a byte of the current line has been taken
  bool heldInBuffer_ = false;  // the held line is buffer[heldStart_, heldEnd_)
  std::size_t heldStart_ = 0;
  std::size_t heldEnd_ = 0;
};

}  // namespace

bool refillBuffer(platform::DosFiles& dos, OpenFile& file) {
  const platform::Answer answer = dos.read(file.handle, file.buffer, kFileBufferSize);
  if (!answer.ok()) raiseDriveFault(dos);
  file.fill = answer.value;
  file.position = 0;
  if (file.fill == 0) file.dataRemain = false;
  return file.fill != 0;
}

bool atEndOfData(platform::DosFiles& dos, OpenFile& file) {
  if (!file.dataRemain) return true;
  if (file.position == file.fill && !refillBuffer(dos, file)) return true;
  if (file.buffer[file.position] == kEndOfFile) file.dataRemain = false;
  return !file.dataRemain;
}

std::uint64_t scanLines(platform::DosFiles& dos, OpenFile& file, std::uint64_t count,
                        std::string& held, bool keepEmpty) {
  if (!file.dataRemain || count == 0) return 0;
  return Scanner(dos, file, held, keepEmpty).run(count);
}

}  // namespace quipdex
