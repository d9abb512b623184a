// The position file QUIPDEX.LIN: its first line holds the number of the saying to deliver
// next, carried from one run to the next.
#pragma once

#include <string>

#include "files/line_files.h"

namespace quipdex {

// The stored position; 1 when the file is absent. Sets the last-file name first.
float readPosition(LineFiles& files, std::string& lastFile);

// Rewrites the file with the next position as its one line.
void writePosition(LineFiles& files, float next);

}  // namespace quipdex
