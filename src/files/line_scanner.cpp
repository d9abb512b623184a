// Lines are read by one small state machine over the byte stream. Where a 64-byte block of
// the buffer holds only text and CR LF pairs (the usual case) it is taken as a whole: its
// line ends are counted from bit masks and only the last wanted line is noted, so that the
// cost does not depend on how short the lines are. Every other block is taken byte by byte.
#include "files/line_scanner.h"

#include <algorithm>
#include <cstddef>

#include "errors/failure.h"
#include "files/drive_faults.h"
#include "files/line_blocks.h"
#include "platform/dos_bytes.h"

namespace quipdex {

namespace {

constexpr std::size_t kLongestLine = 32766;

// A range of bytes in one half of the buffer.
struct Piece {
  const std::uint8_t* half = nullptr;
  std::size_t start = 0;
  std::size_t end = 0;

  std::size_t length() const { return end - start; }
  bool in(const std::uint8_t* h) const { return half == h && end > start; }
  void appendTo(std::string& text) const {
    if (end > start) text.append(reinterpret_cast<const char*>(half) + start, end - start);
  }
};

class Scanner {
 public:
  Scanner(platform::DosFileServices& dos, OpenFile& file, std::string& held, bool keepEmpty,
          PlainBlocks blocks)
      : dos_(dos),
        file_(file),
        held_(held),
        keepEmpty_(keepEmpty),
        blocks_(blocks),
        lineStart_(file.position) {}

  std::uint64_t run(std::uint64_t count) {
    while (lines_ < count) {
      if (file_.position == file_.fill && !refill()) {
        endOfData();
        break;
      }
      if (takeBlocks(count)) continue;
      // The next block is not plain, holds the last wanted line, or is shorter than a block.
      if (!takeBytes(std::min(file_.position + kBlock, file_.fill), count)) break;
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

  // Takes whole plain blocks from the current position (see PlainBlocks): their line
  // ends are counted from bit masks, and only the last wanted line among them is looked for
  // afterwards. False when not one block could be taken.
  bool takeBlocks(std::uint64_t count) {
    if (state_ == State::afterLf) return false;
    const std::size_t first = file_.position;
    // A line that could grow too long here is measured byte by byte.
    if (textLength(first) + (file_.fill - first) > kLongestLine) return false;
    const PlainRun run =
        blocks_(file_.buffer, first, file_.fill, lines_, count, state_ == State::afterCr,
                lineStart_, textLength(first) > 0, keepEmpty_);
    if (run.position == first) return false;
    if (run.heldEnd != kNone) {
      if (run.heldStart == kNone) {
        holdCurrentLine(run.heldEnd);  // the line that was being read when the run began
      } else {
        holdRange(run.heldStart, run.heldEnd);
      }
    }
    if (run.lines != lines_) forgetCurrentText();
    lineStart_ = run.lineStart;
    lineStarted_ = lineStart_ < run.position;
    state_ = run.afterCr ? State::afterCr : State::inLine;
    lines_ = run.lines;
    file_.position = run.position;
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
      keepCurrentText(position);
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
  std::size_t textLength(std::size_t end) const {
    return partial_.size() + carried_.length() + (end - lineStart_);
  }

  // Moves the current line's text up to `end` into partial_, so that what follows need not
  // lie next to it.
  void keepCurrentText(std::size_t end) {
    carried_.appendTo(partial_);
    carried_ = {};
    partial_.append(reinterpret_cast<const char*>(file_.buffer) + lineStart_, end - lineStart_);
    lineStart_ = end;
  }

  // The current line is complete: its text belongs to it no more.
  void forgetCurrentText() {
    partial_.clear();
    carried_ = {};
  }

  void checkLength(std::size_t length) const {
    if (length > kLongestLine) raiseError(kIllegalFunctionCall);
  }

  // The current line ends before buffer index `end`.
  void completeLine(std::size_t end) {
    ++lines_;
    lineStarted_ = false;
    if (keepEmpty_ || textLength(end) > 0) holdCurrentLine(end);
    forgetCurrentText();
  }

  // The data end: a line begun is complete without a terminator.
  void endOfData() {
    file_.dataRemain = false;
    if (lineStarted_) completeLine(file_.position);
  }

  // ---- The held line -----------------------------------------------------------------------

  void holdRange(std::size_t start, std::size_t end) {
    heldPending_ = true;
    heldFirst_ = {};
    heldSecond_ = {file_.buffer, start, end};
  }

  // Holds the current line's text up to `end`: as pieces of the two halves while it lies in
  // them alone, which is the usual case; copied at once when older text belongs to it.
  void holdCurrentLine(std::size_t end) {
    if (partial_.empty()) {
      heldPending_ = true;
      heldFirst_ = carried_;
      heldSecond_ = {file_.buffer, lineStart_, end};
      return;
    }
    heldPending_ = false;
    held_.swap(partial_);
    carried_.appendTo(held_);
    held_.append(reinterpret_cast<const char*>(file_.buffer) + lineStart_, end - lineStart_);
    partial_.clear();
  }

  // Copies the held pieces out of the halves, before one of them is read over or the scan ends.
  void keepHeldLine() {
    if (!heldPending_) return;
    held_.clear();
    heldFirst_.appendTo(held_);
    heldSecond_.appendTo(held_);
    heldPending_ = false;
  }

  // ---- The buffer --------------------------------------------------------------------------

  std::uint8_t* otherHalf() const {
    return file_.buffer == file_.halves[0] ? file_.halves[1] : file_.halves[0];
  }

  // The next read goes into the other half. What must outlive it is copied first: the held
  // line and the current line's text when they lie in that half.
  bool refill() {
    std::uint8_t* const next = otherHalf();
    if (heldPending_ && (heldFirst_.in(next) || heldSecond_.in(next))) keepHeldLine();
    carried_.appendTo(partial_);
    carried_ = {file_.buffer, lineStart_, file_.fill};
    lineStart_ = 0;
    checkLength(textLength(0));
    file_.buffer = next;
    return refillBuffer(dos_, file_);
  }

  platform::DosFileServices& dos_;
  OpenFile& file_;
  std::string& held_;
  const bool keepEmpty_;
  const PlainBlocks blocks_;

  State state_ = State::inLine;
  std::uint64_t lines_ = 0;  // lines read so far
  // The current line's text: partial_, then carried_ in the other half, then the buffer
  // from lineStart_ on.
  std::string partial_;
  Piece carried_;
  std::size_t lineStart_;
  bool lineStarted_ = false;  // a byte of the current line has been taken
  bool heldPending_ = false;  // the held line is heldFirst_ then heldSecond_, not yet copied
  Piece heldFirst_;
  Piece heldSecond_;
};

}  // namespace

bool refillBuffer(platform::DosFileServices& dos, OpenFile& file) {
  const platform::Answer answer = dos.read(file.handle, file.buffer, kFileBufferSize);
  if (!answer.ok()) raiseDriveFault(answer);
  file.fill = answer.value;
  file.position = 0;
  if (file.fill == 0) file.dataRemain = false;
  return file.fill != 0;
}

bool atEndOfData(platform::DosFileServices& dos, OpenFile& file) {
  if (!file.dataRemain) return true;
  if (file.position == file.fill && !refillBuffer(dos, file)) return true;
  if (file.buffer[file.position] == kEndOfFile) file.dataRemain = false;
  return !file.dataRemain;
}

std::uint64_t scanLines(platform::DosFileServices& dos, OpenFile& file, std::uint64_t count,
                        std::string& held, bool keepEmpty, PlainBlocks blocks) {
  if (!file.dataRemain || count == 0) return 0;
  return Scanner(dos, file, held, keepEmpty, blocks).run(count);
}

}  // namespace quipdex
