// The position file QUIPDEX.LIN: its first line holds the number of the saying to deliver
// next, carried from one run to the next.
#pragma once

#include <string>

#include "files/file_layer.h"

namespace quipdex {

// The stored position; 1 when the file is absent. Sets the last-file name first.
float readPosition(FileLayer& files, std::string& lastFile);

// Rewrites the file with the next position as its one line.
void writePosition(FileLayer& files, float next);

}  // namespace quipdex
