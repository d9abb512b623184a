/*
 * Composes the one-line message for an untrapped failure, writes it to standard output, and can
 * then hold the screen until a key is pressed. The message joins the error text with a code
 * address whose offset is the value of the failing step. Writing and waiting are separate calls,
 * so the caller can close its files in between.
 */
#include "run/untrapped_report.h"

#include "errors/error_number.h"
#include "errors/error_texts.h"

namespace quipdex {

namespace {

constexpr int kPauseMilliseconds = 250;
constexpr std::uint16_t kCodeSegment = 0x1000;

void appendHex4(std::string& text, std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Takes the highest four bits first and keeps leading zeros, so 0x0003 gives "0003".
  for (int shift = 12; shift >= 0; shift -= 4)
    text += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string_view untrappedReportText(std::int16_t number) {
  // The four failures of the stale-reply deletion have texts of their own.
  switch (number) {
    case kFileNotFound:
      return "File not found";
    case kBadFileName:
      return "Bad file name";
    case kDeviceUnavailable:
      return "Device unavailable";
    case kPathFileAccessError:
      return "Path/File access error";
    default:
      return errorTextOf(number);
  }
}

std::string untrappedReport(std::int16_t number, FailingStep step) {
  std::string report = "\r\n";
  report += untrappedReportText(number);
  report += " in ";
  report += "line ";
  report += "No line number in ";
  report += "module ";
  report += "QUIPDEX ";
  report += " at address ";
  appendHex4(report, kCodeSegment);
  report += ':';
  // For staleReplyDeletion the address reads "1000:0003".
  appendHex4(report, static_cast<std::uint16_t>(step));
  report += "\r\n";
  return report;
}

void writeUntrappedReport(platform::Process& process, std::int16_t number, FailingStep step) {
  process.writeStandardOutput(untrappedReport(number, step));
}

void waitForKeystroke(platform::Process& process) {
  // With either one redirected there is neither prompt nor wait, so an unattended run does not
  // stop here for a key.
  if (!process.isConsole(0) || !process.isConsole(1)) return;
  process.writeStandardOutput("\r\nHit any key to return to system");
  process.pause(kPauseMilliseconds);
  // A key typed before this point would otherwise end the wait at once.
  process.flushKeyboard();
  process.readKeyUnechoed();
  process.flushKeyboard();
  process.writeStandardOutput("\r\n");
}

}  // namespace quipdex
