// The Linux back end of the platform layer: the files, over what only Linux has where it
// serves them better than plain POSIX. The screen and the process are any POSIX system's
// (posix/posix_platform.h). What each service promises is in services.h and
// host_file_system.h, how it maps onto Linux here. Only this folder and its tests include this
// header: the program takes its platform from host.h.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_errors.h"
#include "platform/host_file_system.h"
#include "platform/services.h"

namespace quipdex::platform {

// ---- Files -------------------------------------------------------------------------------

// The error table: what the errno `hostError` means for a call of those kinds (host_errors.h).
DosMeaning meaningOf(int hostError, unsigned calls);

// Drive C: is the host's root; its current directory is the working directory. Names are
// matched component by component, exactly first and then ignoring ASCII case.
class LinuxFileSystem final : public HostFileSystem {
 public:
  int currentDrive() override;
  bool driveExists(int drive) override;
  Answer currentDirectory(int drive, std::string& directory) override;
  Answer open(const std::string& name, Access access, HostEntry& entry) override;
  bool lockedByOther(Handle handle, bool writing) override;
  Answer createUnnamed(const std::string& name) override;
  Answer createTemporary(const std::string& temporary) override;
  Answer nameFile(Handle handle, const std::string& name) override;
  void discard(Handle handle) override;
  Answer lockTurn(Handle handle, std::uint32_t milliseconds) override;
  Answer lockDirectory(const std::string& name, std::uint32_t milliseconds) override;
  Answer read(Handle handle, std::uint8_t* into, std::size_t count) override;
  Answer write(Handle handle, const std::uint8_t* from, std::size_t count) override;
  Answer size(Handle handle) override;
  Answer cut(Handle handle, std::uint64_t at) override;
  Answer seek(Handle handle, std::int64_t offset, Origin origin) override;
  void appendAtEnd(Handle handle) override;
  Answer close(Handle handle) override;
  Answer lookUp(const std::string& name, HostEntry& entry) override;
  Answer remove(const std::string& name) override;
  Answer findFirst(const std::string& name, std::string& found, HostEntry& entry) override;
  std::uint16_t extendedError() override { return extendedError_; }
  void pause(std::uint32_t microseconds) override;
  std::uint64_t randomNumber() override;

 private:
  // Where a prepared name lands on the host.
  struct Resolved {
    std::string path;  // host path of the entry, or where a new one would be made
    bool exists = false;
    struct stat st {};

    // The directory that holds the entry, and the entry's name as that directory holds it.
    std::string directory() const;
    std::string_view name() const { return std::string_view(path).substr(path.rfind('/') + 1); }
  };

  Answer resolve(const std::string& name, Resolved& out, bool anyCase = true);
  Answer findEntry(const std::string& directory, std::string_view component, bool anyCase,
                   Resolved& out, bool knownMissing = false);
  Answer placeOf(const std::string& name, std::string& path);
  int openForWriting(std::string path, int flags) const;
  void removeLeftovers(const std::string& directory);
  int linkDescriptor(int fd, const std::string& path) const;
  bool isLink(const std::string& path) const;
  int renameNew(const std::string& from, const std::string& to) const;
  std::string& made(int fd);
  Answer fail(std::uint16_t error, std::uint16_t extended);
  Answer failWith(int hostError, unsigned calls);
  std::string callPath(const std::string& path) const;

  std::uint16_t extendedError_ = kNoError;
  std::string workingDirectory_;          // as currentDirectory reports it, once read
  std::string workingPrefix_;             // the same as a host path ending in "/", once read
  std::vector<std::string> temporaries_;  // by descriptor: a new file's temporary name
  std::string cleanedDirectory_;          // where killed runs' leftovers were removed last
};

}  // namespace quipdex::platform
