/*
 * Turns the raw command tail into capitals and picks two marked fields out of it with small state
 * machines. The recipient scan runs first, and the position where it stops is where the
 * saying-file scan starts, so a "*" inside the first word is not seen as a marker.
 */
#include "run/command_line.h"

#include "platform/dos_bytes.h"

namespace quipdex {

namespace {

constexpr char kBlank = ' ';
constexpr std::size_t kLongestTail = 126;

enum class ScanState { idle, markerSeen, collecting };

void trimTrailingBlanks(std::string& text) {
  const auto last = text.find_last_not_of(kBlank);
  text.erase(last == std::string::npos ? 0 : last + 1);
}

}  // namespace

std::string readCommandText(std::string_view commandTail) {
  commandTail = commandTail.substr(0, kLongestTail);
  std::size_t i = 0;
  while (i < commandTail.size() && commandTail[i] == kBlank)
    ++i;
  std::string text;
  for (; i < commandTail.size() && commandTail[i] != '\r' && commandTail[i] != '\0'; ++i) {
    text += toCapital(commandTail[i]);
  }
  return text;
}

RecipientScan recipientScan(std::string_view text) {
  ScanState state = ScanState::idle;
  RecipientScan scan{{}, 1};
  while (scan.scanPosition <= text.size()) {
    const char c = text[scan.scanPosition - 1];
    // The order of these tests keeps markers out of the name: on "@" the state is markerSeen while
    // the collecting test runs. A later "@" is dropped too, so "@A@B" gives "AB".
    if (c == '@') state = ScanState::markerSeen;
    if (state == ScanState::collecting) scan.recipientName += c;
    if (state == ScanState::markerSeen) state = ScanState::collecting;
    // The position stays on the blank, 5 for "@JOE *HI"; without a blank it ends at size + 1 and
    // the second scan gives an empty name.
    if (c == kBlank) break;
    ++scan.scanPosition;
  }
  trimTrailingBlanks(scan.recipientName);
  return scan;
}

std::string makeReplyFileName(std::string_view recipientName) {
  std::string name{recipientName};
  name += ".OUT";
  return name == ".OUT" ? "LO.OUT" : name;
}

std::string sayingFileScan(std::string_view text, std::size_t scanPosition) {
  ScanState state = ScanState::idle;
  std::string name;
  for (std::size_t position = scanPosition; position <= text.size(); ++position) {
    const char c = text[position - 1];
    if (c == '*') state = ScanState::markerSeen;
    if (state == ScanState::collecting) name += c;
    // Blanks ahead of the "*" are passed over, but one right behind it ends the scan with an empty
    // name.
    if (state == ScanState::collecting && c == kBlank) break;
    if (state == ScanState::markerSeen) state = ScanState::collecting;
  }
  trimTrailingBlanks(name);
  for (char& c : name)
    c = toCapital(c);
  return name;
}

}  // namespace quipdex
