// Saying selection: the delivery of the next saying in rotation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/file_layer.h"

namespace quipdex {

// How many lines the delivery reads for the stored position p: the line counter starts at
// 1 and is raised before each read, and reading goes on while it is at most p, in single
// precision, where the counter stops growing at 16,777,216 (from there on: all of them).
std::uint64_t linesToRead(float p);

// Reads the position, picks the saying, rewrites the position, writes the saying reply.
void deliver(FileLayer& files, std::string_view sayingFile, std::string_view replyFile,
             std::string& lastFile);

}  // namespace quipdex
