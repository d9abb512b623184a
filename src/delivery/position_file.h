// The position file QUIPDEX.LIN: its first line holds the number of the saying to deliver
// next, carried from one run to the next.
#pragma once

#include <string>

#include "files/file_layer.h"

namespace quipdex {

// The rotation's turn: runs in this directory take turns from the read of the position to its
// rewrite, so that runs at the same moment deliver one saying after another. Held from the
// construction to the destruction, which a failure reaches before it is reported. A turn that
// cannot be had is a failure at the position file.
class RotationTurn {
 public:
  RotationTurn(FileLayer& files, std::string& lastFile);
  ~RotationTurn();
  RotationTurn(const RotationTurn&) = delete;
  RotationTurn& operator=(const RotationTurn&) = delete;

 private:
  FileLayer& files_;
};

// The stored position; 1 when the file is absent. Read inside the rotation's turn, which has
// set the last-file name.
float readPosition(FileLayer& files);

// Rewrites the file with the next position as its one line.
void writePosition(FileLayer& files, float next);

}  // namespace quipdex
