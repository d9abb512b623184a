// The error trap: where every failure of the trapped part of a run ends up.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "files/file_layer.h"

namespace quipdex {

class ErrorTrap {
 public:
  ErrorTrap(Console& console, FileLayer& files, const std::string& lastFile, int savedRow,
            int savedColumn)
      : console_(console),
        files_(files),
        lastFile_(lastFile),
        savedRow_(savedRow),
        savedColumn_(savedColumn) {}

  // Reports the failure on the screen, logs it and sets the cursor back. A failure while
  // the report is written is not trapped again: it leaves this function as it came.
  void take(std::int16_t number);

 private:
  void report(std::int16_t number);
  void log(std::int16_t number);

  Console& console_;
  FileLayer& files_;
  const std::string& lastFile_;
  int savedRow_;
  int savedColumn_;
};

}  // namespace quipdex
