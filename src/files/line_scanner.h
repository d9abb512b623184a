// Reading lines from a read-mode record by the byte rules of CR, LF, NUL and 1Ah.
#pragma once

#include <cstdint>
#include <string>

#include "files/file_layer.h"

namespace quipdex {

// Reads the next 512 bytes (fewer at the end) into an empty buffer; false at the physical
// end, which also ends the data for good.
bool refillBuffer(platform::DosFileServices& dos, OpenFile& file);

// The end test: true when no data remain; a byte found is put back.
bool atEndOfData(platform::DosFileServices& dos, OpenFile& file);

// Reads up to `count` lines, fewer when the data end first, and returns how many it read.
// `held` takes the last line read that is not empty, or with `keepEmpty` the last line read
// whatever it holds; it is left alone when no such line comes. A line of more than 32,766
// bytes raises kIllegalFunctionCall. Plain blocks are taken with `blocks`.
std::uint64_t scanLines(platform::DosFileServices& dos, OpenFile& file, std::uint64_t count,
                        std::string& held, bool keepEmpty, PlainBlocks blocks);

}  // namespace quipdex
