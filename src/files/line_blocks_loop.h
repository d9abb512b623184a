// The block loop, compiled once for the baseline instruction set (line_blocks.cpp) and once
// for AVX2 (line_blocks_avx2.cpp). Everything here has internal linkage on purpose, so that
// each translation unit keeps its own copy built for its own instructions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "files/line_blocks.h"
#include "platform/dos_bytes.h"

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quipdex {
namespace {

// Bit i of every mask stands for p[i], so a higher bit is a later byte. It reads exactly 64 bytes
// at any alignment, and each branch builds the same masks: a block that begins "A", CR, LF has bit
// 1 set in cr and bit 2 in lf.
inline BlockMasks classify(const std::uint8_t* p) {
  BlockMasks m{0, 0, 0};
#if defined(__AVX2__)
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i lf = _mm256_set1_epi8(kLf);
  const __m256i eof = _mm256_set1_epi8(kEndOfFile);
  const __m256i nul = _mm256_setzero_si256();
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const auto bits = [](__m256i low, __m256i high) {
    // The cast to 32 unsigned bits comes first because movemask gives a signed int: widened
    // directly, a match in byte 31 would set all the upper bits too.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
  };
  m.cr = bits(_mm256_cmpeq_epi8(v0, cr), _mm256_cmpeq_epi8(v1, cr));
  m.lf = bits(_mm256_cmpeq_epi8(v0, lf), _mm256_cmpeq_epi8(v1, lf));
  const __m256i s0 = _mm256_or_si256(_mm256_cmpeq_epi8(v0, nul), _mm256_cmpeq_epi8(v0, eof));
  const __m256i s1 = _mm256_or_si256(_mm256_cmpeq_epi8(v1, nul), _mm256_cmpeq_epi8(v1, eof));
  const __m256i s = _mm256_or_si256(s0, s1);
  // One test covers all 64 bytes; without a match, stop keeps its initial zero and the mask is not
  // built.
  if (!_mm256_testz_si256(s, s)) m.stop = bits(s0, s1);
#elif defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i eof = _mm_set1_epi8(kEndOfFile);
  const __m128i nul = _mm_setzero_si128();
  const auto* q = reinterpret_cast<const __m128i*>(p);
  const __m128i v[4] = {_mm_loadu_si128(q), _mm_loadu_si128(q + 1), _mm_loadu_si128(q + 2),
                        _mm_loadu_si128(q + 3)};
  const auto bits = [&](auto match) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(match(v[0])))) |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(match(v[1]))))
               << 16 |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(match(v[2]))))
               << 32 |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(match(v[3]))))
               << 48;
  };
  m.cr = bits([&](__m128i x) { return _mm_cmpeq_epi8(x, cr); });
  m.lf = bits([&](__m128i x) { return _mm_cmpeq_epi8(x, lf); });
  m.stop =
      bits([&](__m128i x) { return _mm_or_si128(_mm_cmpeq_epi8(x, nul), _mm_cmpeq_epi8(x, eof)); });
#else
  for (std::size_t i = 0; i < kBlock; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == kCr) m.cr |= bit;
    if (p[i] == kLf) m.lf |= bit;
    if (p[i] == kNul || p[i] == kEndOfFile) m.stop |= bit;
  }
#endif
  return m;
}

// std::popcount is a library call without the popcnt instruction; this stays inline.
inline std::uint64_t countBits(std::uint64_t x) {
#if defined(__POPCNT__)
  return static_cast<std::uint64_t>(std::popcount(x));
#else
  // Adds neighbouring bits into 2-bit, 4-bit and then 8-bit sums; the multiplication gathers the
  // eight byte sums in the top byte, where the largest total, 64, fits.
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return (x * 0x0101010101010101u) >> 56;
#endif
}

// The mask must not be zero, since 63 - 64 would wrap around. For 0110b it gives 2.
inline unsigned highest(std::uint64_t mask) {
  return 63 - static_cast<unsigned>(std::countl_zero(mask));
}

inline bool isTerminatorByte(std::uint8_t b) {
  return b == kCr || b == kLf;
}

// Works in two passes: forward to count lines and find where the plain blocks end, then backward
// only as far as needed to place the last line start and the held line.
inline PlainRun plainBlocks(const std::uint8_t* buffer, std::size_t position, std::size_t end,
                            std::uint64_t lines, std::uint64_t count, bool afterCr,
                            std::size_t lineStart, bool textBefore, bool keepEmpty) {
  const std::size_t first = position;
  std::uint64_t crBefore = afterCr ? 1 : 0;
  for (; position + kBlock <= end; position += kBlock) {
    const BlockMasks m = classify(buffer + position);
    // Shifting the CR bits up by one marks the places where an LF may stand: a CR at 5 allows an
    // LF at 6. Bit 0 depends on the block before, hence crBefore.
    if ((m.stop | (m.lf & ~((m.cr << 1) | crBefore))) != 0) break;
    const std::uint64_t ended = countBits(m.cr);
    // The block that would reach count is left to the caller, so no line past the wanted one is
    // taken: with 10 lines read and count 12, a block of two CRs ends the run.
    if (lines + ended >= count) break;
    crBefore = m.cr >> 63;
    lines += ended;
  }
  PlainRun run{position, lines, crBefore != 0, lineStart, kNone, kNone};

  // Back from the end of the run: the last terminator, the last wanted line, its start.
  bool lineStartFound = false;
  for (std::size_t block = position; block != first;) {
    block -= kBlock;
    const BlockMasks m = classify(buffer + block);
    const std::uint64_t terminators = m.cr | m.lf;
    // If no earlier block has a terminator, heldStart stays kNone and the caller supplies the
    // line's beginning.
    if (run.heldEnd != kNone) {  // looking for where the held line began
      if (terminators != 0) {
        run.heldStart = block + highest(terminators) + 1;
        break;
      }
      continue;
    }
    if (!lineStartFound && terminators != 0) {
      run.lineStart = block + highest(terminators) + 1;
      lineStartFound = true;
    }
    // The byte before the first block may lie outside this buffer, so the caller's textBefore
    // answers for it.
    const bool noTextBefore = block == first ? !textBefore : isTerminatorByte(buffer[block - 1]);
    // A CR right behind a terminator ends an empty line. In "A", CR, LF, CR, LF the CRs are at 1
    // and 3, and only the one at 1 stays.
    const std::uint64_t wanted =
        keepEmpty ? m.cr : m.cr & ~((terminators << 1) | (noTextBefore ? 1 : 0));
    if (wanted != 0) {
      const unsigned last = highest(wanted);
      run.heldEnd = block + last;
      // Keeps the terminators below the held CR: with one at 4 and the CR at 9, the line starts at
      // 5.
      const std::uint64_t before = terminators & ((std::uint64_t{1} << last) - 1);
      if (before != 0) {
        run.heldStart = block + highest(before) + 1;
        break;
      }
    }
  }
  return run;
}

}  // namespace
}  // namespace quipdex
