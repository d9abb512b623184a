// The DOS file services over the file system of a real host: what every host shares lives
// here once, the host's own means in a HostFileSystem. Reads are served from one read-ahead block,
// as a disk cache would serve them; a file that create makes stays unnamed until the close
// after its first write, so that nobody meets it empty and a write that fails leaves nothing;
// a file opened for writing alone is written into a new file that replaces it at the close,
// so that nobody meets it in part. DOS's refusals (what is no disk file, what is read-only)
// and the wait for a file that another run holds for a moment are decided here too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_file_system.h"
#include "platform/services.h"

namespace quipdex::platform {

class DosFileRules final : public DosFileServices {
 public:
  explicit DosFileRules(HostFileSystem& host);
  // A new file gets its name now (one closed without a write, empty), unless one has it by
  // now or a write to it failed; what is still open is closed.
  ~DosFileRules() override;
  DosFileRules(const DosFileRules&) = delete;
  DosFileRules& operator=(const DosFileRules&) = delete;

  int currentDrive() override { return host_.currentDrive(); }
  bool driveExists(int drive) override;
  Answer currentDirectory(int drive, std::string& directory) override;
  Answer open(const std::string& name, Access access) override;
  Answer create(const std::string& name) override;
  Answer read(Handle handle, std::uint8_t* into, std::uint16_t count) override;
  Answer write(Handle handle, const std::uint8_t* from, std::uint16_t count) override;
  Answer seek(Handle handle, std::int64_t offset, Origin origin) override;
  Answer close(Handle handle) override;
  Answer remove(const std::string& name) override;
  Answer findFirst(const std::string& name, std::string& found) override;
  std::uint16_t extendedError() override { return extendedError_; }
  void appendAtEnd(Handle handle) override;

 private:
  struct OpenHandle;
  struct NewFile;

  Answer relayed(Answer answer);
  static bool refuses(const HostEntry& entry, bool writing);
  bool waitedFor(int attempt);
  bool heldByOther(const Answer& answer);
  template <typename HostCall>
  Answer waitedOut(HostCall call);
  Answer openOnHost(const std::string& name, Access access, HostEntry& entry);
  Answer createUnnamedOnHost(const std::string& name);
  Answer cutHere(Handle handle);
  Answer fail(std::uint16_t error, std::uint16_t extended);
  OpenHandle* handleOf(Handle handle);
  OpenHandle& adopt(Handle handle);
  NewFile* newFileNamed(const std::string& name);
  Answer adoptNewFile(const std::string& name, Answer made, bool replaces);
  Answer nameNewFile(NewFile& file, bool written);
  Answer copyInto(NewFile& file, bool atEnd);
  void forget(NewFile& file);
  void dropReadAhead(Handle handle, OpenHandle& h);

  // Whether each drive exists, asked of the host once per run: on some hosts every
  // question is a round trip to a server, and every name asks for its drive.
  enum class Drive : std::uint8_t { unasked, present, missing };

  HostFileSystem& host_;
  std::array<Drive, 26> drives_{};  // A: to Z:
  std::uint16_t extendedError_ = kNoError;
  std::vector<std::unique_ptr<OpenHandle>> handles_;  // indexed by handle
  std::vector<std::unique_ptr<NewFile>> newFiles_;    // made, not yet named
  static constexpr Handle kNoHandle = 0xFFFF;
  static constexpr std::size_t kReadAhead = 64 * 1024;
  static constexpr std::size_t kSector = 512;
  static constexpr int kWaits = 12;        // pauses while another process holds a file
  Handle aheadOwner_ = kNoHandle;          // the handle that the read-ahead block serves
  std::unique_ptr<std::uint8_t[]> ahead_;  // the read-ahead block, from the first read on
  std::size_t aheadSize_ = 0;
};

}  // namespace quipdex::platform
