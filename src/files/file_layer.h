// The file layer: text files of CR LF lines, opened under small file numbers in one of three
// modes, each moving its data through a 512-byte buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/block_loop.h"
#include "platform/services.h"

namespace quipdex {

enum class FileMode : std::uint8_t { read, write, append };

constexpr std::size_t kFileBufferSize = 512;

// The open-file record of one file number.
struct OpenFile {
  FileMode mode;
  platform::Handle handle;
  std::string preparedName;  // refuses a second open of the same file
  std::size_t fill = 0;      // read mode: valid bytes in the buffer
  std::size_t position = 0;  // read: next byte; write and append: bytes waiting
  bool dataRemain = true;    // read mode: false for good once the end or a 1Ah is met
  bool cutPending = false;   // write mode: cut the file to the written length at the close
  bool overwrote = false;    // write mode: new bytes went over the old ones
  // Reads go alternately into two 512-byte halves, so that a line just read stays in memory
  // for one more read; each half has room behind it for loading whole 64-byte blocks.
  alignas(64) std::uint8_t halves[2][kFileBufferSize + 64];
  std::uint8_t* buffer = halves[0];  // the buffer: the half the last read filled
};

class FileLayer {
 public:
  // Lines are read with the fastest block loop unless a test names another.
  explicit FileLayer(platform::DosFileServices& dos, PlainBlocks blocks = takePlainBlocks)
      : dos_(dos), blocks_(blocks) {}
  FileLayer(const FileLayer&) = delete;
  FileLayer& operator=(const FileLayer&) = delete;

  // Opens the named file under the number (1 to 255).
  void openFile(std::string_view name, int number, FileMode mode);
  // The next line of a read-mode file, without its terminator.
  std::string readLine(int number);
  // Reads up to `count` lines as readLine would, fewer when the data end first; `held`
  // takes the last non-empty one among them and is left alone when there is none.
  // Returns how many lines were read.
  std::uint64_t readLines(int number, std::uint64_t count, std::string& held);
  // True when no data remain in a read-mode file.
  bool atEnd(int number);
  // Adds the text and CR LF to a write- or append-mode file.
  void writeLine(int number, std::string_view text);
  // Closes every open file, transferring what waits in write and append mode.
  void closeAllFiles();
  // The file's own name in capitals when a visible file of exactly that name exists, else
  // the empty text.
  std::string findFile(std::string_view name);
  // Removes the named file.
  void deleteFile(std::string_view name);
  // Removes the named file when a visible file of exactly that name exists, as findFile and
  // deleteFile would, without a failure for one that another process removes meanwhile.
  void deleteFileIfThere(std::string_view name);
  // Waits for the rotation's turn of the named position file and holds it until endTurn:
  // kPermissionDenied when another run keeps it longer than the wait.
  void takeTurn(std::string_view name);
  void endTurn();

 private:
  bool searched(const std::string& preparedName, std::string& found);
  void removeFound(const std::string& preparedName);
  OpenFile& record(int number);
  const OpenFile* openRecordOf(const std::string& preparedName) const;
  void openExisting(OpenFile& file, const std::string& name, bool& missing);
  void createMissing(OpenFile& file, const std::string& name);
  void reopenAfterDenial(OpenFile& file, const std::string& name, const platform::Answer& denied);
  void findAppendPosition(OpenFile& file);
  [[noreturn]] void failAppend(OpenFile& file, const platform::Answer& failed);
  void transfer(int number, OpenFile& file);
  platform::Answer closeRecord(int number);

  platform::DosFileServices& dos_;
  const PlainBlocks blocks_;
  std::array<std::unique_ptr<OpenFile>, 256> files_;  // indexed by file number
  int openCount_ = 0;  // records in use, so that a loop over the numbers can stop early
};

}  // namespace quipdex
