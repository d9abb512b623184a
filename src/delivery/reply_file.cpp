/*
 * Deletes or rewrites the reply; both writers open in write mode, so old contents are replaced.
 */
#include "delivery/reply_file.h"

namespace quipdex {

namespace {
constexpr int kFileNumber = 1;
}  // namespace

void deleteStaleReply(FileLayer& files, std::string_view replyFile) {
  files.deleteFileIfThere(replyFile);
}

void writeSayingReply(FileLayer& files, std::string_view replyFile, std::string_view saying,
                      std::string& lastFile) {
  lastFile = replyFile;
  files.openFile(replyFile, kFileNumber, FileMode::write);
  files.writeLine(kFileNumber, saying);
  // The line may still wait in the buffer; this close moves it to the file and cuts off any longer
  // old contents.
  files.closeAllFiles();
}

void writeNotUnderstoodReply(FileLayer& files, std::string_view replyFile) {
  files.openFile(replyFile, kFileNumber, FileMode::write);
  files.writeLine(kFileNumber, "*** What?");
  files.writeLine(kFileNumber, "YP ? for help");
  files.closeAllFiles();
}

}  // namespace quipdex
