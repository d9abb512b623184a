#include "delivery/saying_selection.h"

#include <cmath>
#include <limits>

#include "delivery/position_file.h"
#include "delivery/reply_file.h"

namespace quipdex {

namespace {
constexpr int kFileNumber = 1;
constexpr float kCounterLimit = 16777216.0f;  // 2 to the 24th: c + 1 == c from here on
}  // namespace

std::uint64_t linesToRead(float p) {
  if (p >= kCounterLimit) return std::numeric_limits<std::uint64_t>::max();
  if (p < 2.0f) return 1;
  return static_cast<std::uint64_t>(std::floor(p));
}

void deliver(FileLayer& files, std::string_view sayingFile, std::string_view replyFile,
             std::string& lastFile) {
  std::string held;
  {
    const RotationTurn turn(files, lastFile);
    const float p = readPosition(files);

    lastFile = sayingFile;
    files.openFile(sayingFile, kFileNumber, FileMode::read);
    if (!files.atEnd(kFileNumber)) {
      files.readLines(kFileNumber, linesToRead(p), held);
    }
    const float q = files.atEnd(kFileNumber) ? 1.0f : p + 1.0f;
    files.closeAllFiles();

    writePosition(files, q);
  }
  writeSayingReply(files, replyFile, held, lastFile);
}

}  // namespace quipdex
