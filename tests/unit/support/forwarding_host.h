// A host file system that hands every call to another one, for tests that change one call of
// a real host: a subclass overrides the call it is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/host_file_system.h"

namespace quipdex::testing {

class ForwardingHost : public platform::HostFileSystem {
 public:
  using Answer = platform::Answer;
  using Handle = platform::Handle;
  using HostEntry = platform::HostEntry;

  explicit ForwardingHost(platform::HostFileSystem& to) : to_(to) {}

  int currentDrive() override { return to_.currentDrive(); }
  bool driveExists(int drive) override { return to_.driveExists(drive); }
  Answer currentDirectory(int drive, std::string& directory) override {
    return to_.currentDirectory(drive, directory);
  }
  bool findsAnySpelling() override { return to_.findsAnySpelling(); }
  Answer look(const std::string& path, bool attributes, HostEntry& entry,
              std::string* listed) override {
    return to_.look(path, attributes, entry, listed);
  }
  Answer pathOf(int drive, std::size_t components, std::string& path) override {
    return to_.pathOf(drive, components, path);
  }
  Answer list(const std::string& directory,
              const std::function<void(std::string_view name)>& visit) override {
    return to_.list(directory, visit);
  }
  Answer open(const std::string& path, platform::Access access, HostEntry& entry) override {
    return to_.open(path, access, entry);
  }
  bool lockedByOther(Handle handle, bool writing) override {
    return to_.lockedByOther(handle, writing);
  }
  bool sameFile(Handle one, Handle other) override { return to_.sameFile(one, other); }
  Answer createUnnamed(const std::string& directory) override {
    return to_.createUnnamed(directory);
  }
  Answer createTemporary(const std::string& path) override { return to_.createTemporary(path); }
  Answer nameFile(Handle handle, const std::string& path) override {
    return to_.nameFile(handle, path);
  }
  void discard(Handle handle) override { to_.discard(handle); }
  Answer lockTurn(Handle handle, std::uint32_t milliseconds) override {
    return to_.lockTurn(handle, milliseconds);
  }
  Answer lockDirectory(const std::string& directory, std::uint32_t milliseconds) override {
    return to_.lockDirectory(directory, milliseconds);
  }
  Answer read(Handle handle, std::uint8_t* into, std::size_t count) override {
    return to_.read(handle, into, count);
  }
  Answer write(Handle handle, const std::uint8_t* from, std::size_t count) override {
    return to_.write(handle, from, count);
  }
  Answer size(Handle handle) override { return to_.size(handle); }
  Answer cut(Handle handle, std::uint64_t at) override { return to_.cut(handle, at); }
  Answer seek(Handle handle, std::int64_t offset, platform::Origin origin) override {
    return to_.seek(handle, offset, origin);
  }
  void appendAtEnd(Handle handle) override { to_.appendAtEnd(handle); }
  Answer close(Handle handle) override { return to_.close(handle); }
  Answer remove(const std::string& path) override { return to_.remove(path); }
  void pause(std::uint32_t microseconds) override { to_.pause(microseconds); }
  std::uint64_t randomNumber() override { return to_.randomNumber(); }

 private:
  platform::HostFileSystem& to_;
};

}  // namespace quipdex::testing
