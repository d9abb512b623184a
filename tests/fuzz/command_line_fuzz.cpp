// The command-line scans over any command tail: the command text, the recipient scan, the
// reply-file name and the saying-file scan never fail and always give fields collected from
// the text in order, without blanks and without their marker.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "run/command_line.h"

namespace {

bool hasLowerCase(std::string_view text) {
  for (const char c : text) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

// A field is collected from the text in order, with its marker dropped wherever it stands.
void checkField(std::string_view field, std::string_view text, char marker, const char* what) {
  std::size_t at = 0;
  for (const char c : field) {
    at = text.find(c, at);
    FUZZ_CHECK(at != std::string_view::npos, "%s is not collected from the command text", what);
    ++at;
  }
  FUZZ_CHECK(field.find(' ') == std::string_view::npos, "%s holds a blank", what);
  FUZZ_CHECK(field.find(marker) == std::string_view::npos, "%s holds its marker", what);
  FUZZ_CHECK(!hasLowerCase(field), "%s holds a lower-case letter", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quipdex;
  if (size == 0) return 0;
  // The first byte picks a second start for the saying-file scan; the rest is the tail.
  const std::uint8_t pick = data[0];
  const std::string_view tail(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string text = readCommandText(tail);
  FUZZ_CHECK(text.size() <= tail.size(), "the command text is longer than the tail");
  FUZZ_CHECK(text.empty() || text.front() != ' ', "the command text starts with a blank");
  FUZZ_CHECK(text.find('\r') == std::string::npos && text.find('\0') == std::string::npos,
             "the command text holds a CR or NUL");
  FUZZ_CHECK(!hasLowerCase(text), "the command text holds a lower-case letter");

  const RecipientScan scan = recipientScan(text);
  FUZZ_CHECK(scan.scanPosition >= 1 && scan.scanPosition <= text.size() + 1,
             "scan position %zu outside 1 to %zu", scan.scanPosition, text.size() + 1);
  checkField(scan.recipientName, text, '@', "the recipient name");
  FUZZ_CHECK(text.find('@') != std::string::npos || scan.recipientName.empty(),
             "a recipient name without an @");

  const std::string reply = makeReplyFileName(scan.recipientName);
  FUZZ_CHECK(reply.size() >= 4 && reply.compare(reply.size() - 4, 4, ".OUT") == 0,
             "reply-file name %s", reply.c_str());
  FUZZ_CHECK((reply == "LO.OUT") == (scan.recipientName.empty() || scan.recipientName == "LO"),
             "reply-file name %s for recipient %s", reply.c_str(), scan.recipientName.c_str());

  const std::string saying = sayingFileScan(text, scan.scanPosition);
  checkField(saying, text, '*', "the saying-file name");
  FUZZ_CHECK(saying.empty() || text.find('*') != std::string::npos,
             "a saying-file name without a *");

  // The scan from any position inside the text, or just behind it.
  const std::size_t other = 1 + pick % (text.size() + 1);
  checkField(sayingFileScan(text, other), text, '*', "the saying-file name from another start");
  return 0;
}
