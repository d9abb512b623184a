#include "delivery/position_file.h"

#include "delivery/numbers.h"

namespace quipdex {

namespace {
constexpr const char* kPositionFile = "QUIPDEX.LIN";
constexpr int kFileNumber = 1;
}  // namespace

RotationTurn::RotationTurn(FileLayer& files, std::string& lastFile) : files_(files) {
  lastFile = kPositionFile;
  files.takeTurn(kPositionFile);
}

RotationTurn::~RotationTurn() {
  files_.endTurn();
}

float readPosition(FileLayer& files) {
  if (files.findFile(kPositionFile) != kPositionFile) return 1.0f;
  files.openFile(kPositionFile, kFileNumber, FileMode::read);
  const std::string firstLine = files.readLine(kFileNumber);
  const float position = toSingle(readNumber(firstLine));
  files.closeAllFiles();
  return position;
}

void writePosition(FileLayer& files, float next) {
  files.openFile(kPositionFile, kFileNumber, FileMode::write);
  files.writeLine(kFileNumber, numberText(next));
  files.closeAllFiles();
}

}  // namespace quipdex
