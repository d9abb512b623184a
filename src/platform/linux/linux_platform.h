// The Linux back end of the platform layer: the files, over what only Linux has where it
// serves them better than plain POSIX. The screen and the process are any POSIX system's
// (posix/posix_platform.h). What each service promises is in services.h and
// host_file_system.h, how it maps onto Linux here. Only this folder and its tests include this
// header: the program takes its platform from host.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Drive C: is the host's root; its current directory is the working directory. Paths are
// host paths, taken as spelt (the rules find any spelling over look and list).
class LinuxFileSystem final : public HostFileSystem {
 public:
  int currentDrive() override;
  bool driveExists(int drive) override;
  Answer currentDirectory(int drive, std::string& directory) override;
  bool findsAnySpelling() override;
  Answer pathOf(int drive, std::size_t components, std::string& path) override;
  Answer look(const std::string& path, bool attributes, HostEntry& entry,
              std::string* listed) override;
  Answer list(const std::string& directory,
              const std::function<void(std::string_view name)>& visit) override;
  Answer open(const std::string& path, Access access, HostEntry& entry) override;
  bool lockedByOther(Handle handle, bool writing) override;
  bool sameFile(Handle one, Handle other) override;
  Answer createUnnamed(const std::string& directory) override;
  Answer createTemporary(const std::string& path) override;
  Answer nameFile(Handle handle, const std::string& path) override;
  void discard(Handle handle) override;
  Answer lockTurn(Handle handle, std::uint32_t milliseconds) override;
  Answer lockDirectory(const std::string& directory, std::uint32_t milliseconds) override;
  Answer read(Handle handle, std::uint8_t* into, std::size_t count) override;
  Answer write(Handle handle, const std::uint8_t* from, std::size_t count) override;
  Answer size(Handle handle) override;
  Answer cut(Handle handle, std::uint64_t at) override;
  Answer seek(Handle handle, std::int64_t offset, Origin origin) override;
  void appendAtEnd(Handle handle) override;
  Answer close(Handle handle) override;
  Answer remove(const std::string& path) override;
  void pause(std::uint32_t microseconds) override;
  std::uint64_t randomNumber() override;

 private:
  int openForWriting(std::string path, int flags) const;
  void removeLeftovers(const std::string& directory);
  int linkDescriptor(int fd, const std::string& path) const;
  bool isLink(const std::string& path) const;
  int renameNew(const std::string& from, const std::string& to) const;
  std::string& made(int fd);
  Answer failWith(int hostError, unsigned calls);
  std::string callPath(const std::string& path) const;

  std::string workingDirectory_;          // as currentDirectory reports it, once read
  std::string workingPrefix_;             // the same as a host path ending in "/", once read
  std::vector<std::string> temporaries_;  // by descriptor: a new file's temporary name
  std::string cleanedDirectory_;          // where killed runs' leftovers were removed last
};

}  // namespace quipdex::platform
