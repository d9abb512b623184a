#include "run/program_run.h"

#include <cstdint>
#include <new>
#include <string>

#include "console/console.h"
#include "delivery/reply_file.h"
#include "delivery/saying_selection.h"
#include "errors/failure.h"
#include "files/file_layer.h"
#include "run/command_line.h"
#include "run/error_trap.h"
#include "run/untrapped_report.h"

namespace quipdex {

namespace {

constexpr int kOrderedEnd = 0;
constexpr int kUntrappedEnd = 255;

// The end after an untrapped failure: the report, all files closed, the keystroke wait.
int endUntrapped(platform::Process& process, FileLayer* files, std::int16_t number,
                 FailingStep step) {
  writeUntrappedReport(process, number, step);
  if (files) {
    try {
      files->closeAllFiles();
    } catch (const Failure&) {
      // Nothing more can be reported; the run ends all the same.
    }
  }
  waitForKeystroke(process);
  return kUntrappedEnd;
}

int runSteps(platform::Platform& platform, Console& console, FileLayer& files) {
  // Save the cursor; a row of 24 is kept as 25.
  const int savedColumn = console.cursorColumn();
  int savedRow = console.cursorRow();
  if (savedRow == 24) savedRow = 25;

  std::string commandText;
  std::string replyFile;
  std::string sayingFile;
  try {
    // The command text and the recipient scan.
    commandText = readCommandText(platform.process.commandTail());
    const RecipientScan recipient = recipientScan(commandText);
    replyFile = makeReplyFileName(recipient.recipientName);

    // The recipient's earlier reply goes, whatever follows.
    deleteStaleReply(files, replyFile);

    // Silent end without both markers.
    if (commandText.find('*') == std::string::npos || commandText.find('@') == std::string::npos) {
      files.closeAllFiles();
      return kOrderedEnd;
    }

    // The saying-file scan.
    sayingFile = sayingFileScan(commandText, recipient.scanPosition);
  } catch (const Failure& failure) {
    return endUntrapped(platform.process, &files, failure.number, FailingStep::staleReplyDeletion);
  }

  // From here on every failure goes to the trap.
  std::string lastFile;
  ErrorTrap trap(console, files, lastFile, savedRow, savedColumn);
  try {
    // The not-understood reply or the delivery.
    if (sayingFile.empty()) {
      writeNotUnderstoodReply(files, replyFile);
    } else {
      deliver(files, sayingFile, replyFile, lastFile);
    }
    // Close all files; nothing is open by now, this only makes sure.
    files.closeAllFiles();
    // The cursor goes back where it was.
    console.setCursor(savedRow, savedColumn);
  } catch (const Failure& failure) {
    try {
      trap.take(failure.number);
    } catch (const Failure& reportFailure) {
      return endUntrapped(platform.process, &files, reportFailure.number, FailingStep::errorReport);
    }
  }
  return kOrderedEnd;
}

// Exhausted memory is not trapped at any step; the console and the file layer outlive it, so
// the report is followed by the closing of every open file, as after any untrapped failure.
int run(platform::Platform& platform) {
  Console console(platform.video, platform.process);
  FileLayer files(platform.dos);
  try {
    return runSteps(platform, console, files);
  } catch (const std::bad_alloc&) {
    return endUntrapped(platform.process, &files, kOutOfMemory, FailingStep::memory);
  }
}

}  // namespace

int runProgram(platform::Platform& platform) {
  try {
    return run(platform);
  } catch (const std::bad_alloc&) {
    return endUntrapped(platform.process, nullptr, kOutOfMemory, FailingStep::memory);
  }
}

}  // namespace quipdex
