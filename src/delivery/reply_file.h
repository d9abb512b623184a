// The reply file: the program's one answer to its host, named after the recipient.
#pragma once

#include <string>
#include <string_view>

#include "files/line_files.h"

namespace quipdex {

// Deletes a visible file of exactly the reply-file name, when there is one.
void deleteStaleReply(LineFiles& files, std::string_view replyFile);

// The reply file holds the saying as its one line. Sets the last-file name first.
void writeSayingReply(LineFiles& files, std::string_view replyFile, std::string_view saying,
                      std::string& lastFile);

// The reply file holds "*** What?" and "YP ? for help".
void writeNotUnderstoodReply(LineFiles& files, std::string_view replyFile);

}  // namespace quipdex
