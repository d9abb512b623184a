// The command line: the command text and the two fields found in it, the recipient marked
// by "@" in the first word and the saying file marked by "*" behind it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quipdex {

// The command text: the first 126 bytes of the tail (as many as the PC's command tail holds),
// without leading blanks, up to the first CR or NUL, with a to z in capitals.
std::string readCommandText(std::string_view commandTail);

struct RecipientScan {
  std::string recipientName;
  std::size_t scanPosition;  // 1-based; where the saying-file scan begins
};

// The first pass: collects behind the first "@" of the first word.
RecipientScan recipientScan(std::string_view commandText);

// The recipient name followed by ".OUT", or "LO.OUT" for an empty recipient name.
std::string makeReplyFileName(std::string_view recipientName);

// The second pass, from the scan position left by the first: collects behind the first "*".
std::string sayingFileScan(std::string_view commandText, std::size_t scanPosition);

}  // namespace quipdex
