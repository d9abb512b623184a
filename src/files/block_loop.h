// The versions of the line reader's block loop (line_blocks.h) and the choice among them: the
// file layer takes the fastest, and a test can run each version on its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quipdex {

struct PlainRun;

// Takes whole blocks of buffer[position, end) for as long as each is plain: no NUL and no
// 1Ah in it, every LF in it completes a CR LF pair (`afterCr`: the byte before the first
// block is a CR), and the lines it ends keep the count of lines read below `count`. In plain
// blocks every CR ends a line and every LF belongs to a terminator. `textBefore`: the line
// being read at `position` has text already; `lineStart` is where its text in the buffer
// begins. A wanted line is one that is not empty, or any line with `keepEmpty`.
using PlainBlocks = PlainRun (*)(const std::uint8_t* buffer, std::size_t position, std::size_t end,
                                 std::uint64_t lines, std::uint64_t count, bool afterCr,
                                 std::size_t lineStart, bool textBefore, bool keepEmpty);

// One version for the baseline instruction set, and one for the processors with AVX2, POPCNT
// and BMI1, built on x86-64 only.
enum class BlockLoop : std::uint8_t { baseline, avx2 };

// That version of the loop, or nullptr when this build or this processor cannot run it. The
// AVX2 version is built on x86-64 only; elsewhere the baseline loop is the portable one.
PlainBlocks plainBlocksOf(BlockLoop loop);

// The fastest version this processor runs.
PlainBlocks fastestPlainBlocks();

// The file layer's loop: the baseline version for the process's first 1,024 bytes of blocks,
// then the fastest, so that a short file never has the processor asked.
PlainRun takePlainBlocks(const std::uint8_t* buffer, std::size_t position, std::size_t end,
                         std::uint64_t lines, std::uint64_t count, bool afterCr,
                         std::size_t lineStart, bool textBefore, bool keepEmpty);

}  // namespace quipdex
