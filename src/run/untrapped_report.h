// The report of a failure that no trap takes: written to standard output where the cursor
// stands, followed by the keystroke wait when a person is at the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace quipdex {

// Where in the run the failing step was called; shown as a code location.
enum class FailingStep : std::uint16_t {
  staleReplyDeletion = 0x0003,
  errorReport = 0x0006,
  memory = 0x0007,
};

// The report text of the number.
std::string_view untrappedReportText(std::int16_t number);

// The bytes of the report, from the first CR LF to the last.
std::string untrappedReport(std::int16_t number, FailingStep step);

// Writes the report to standard output.
void writeUntrappedReport(platform::Process& process, std::int16_t number, FailingStep step);

// When standard input and standard output are both the console: the prompt, a brief pause
// and the wait for one keystroke, with waiting keystrokes discarded before and after.
void waitForKeystroke(platform::Process& process);

}  // namespace quipdex
