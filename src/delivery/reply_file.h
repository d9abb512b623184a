// The reply file: the program's one answer to its host, named after the recipient.
#pragma once

#include <string>
#include <string_view>

#include "files/file_layer.h"

namespace quipdex {

// Deletes a visible file of exactly the reply-file name, when there is one.
void deleteStaleReply(FileLayer& files, std::string_view replyFile);

// The reply file holds the saying as its one line. Sets the last-file name first.
void writeSayingReply(FileLayer& files, std::string_view replyFile, std::string_view saying,
                      std::string& lastFile);

// The reply file holds "*** What?" and "YP ? for help".
void writeNotUnderstoodReply(FileLayer& files, std::string_view replyFile);

}  // namespace quipdex
