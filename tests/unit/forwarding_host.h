// A host file system that hands every call to another one, for tests that change one call of
// a real host: a subclass overrides the call it is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
  Answer open(const std::string& name, platform::Access access, HostEntry& entry) override {
    return to_.open(name, access, entry);
  }
  bool lockedByOther(Handle handle, bool writing) override {
    return to_.lockedByOther(handle, writing);
  }
  Answer createUnnamed(const std::string& name) override { return to_.createUnnamed(name); }
  Answer createTemporary(const std::string& temporary) override {
    return to_.createTemporary(temporary);
  }
  Answer nameFile(Handle handle, const std::string& name) override {
    return to_.nameFile(handle, name);
  }
  void discard(Handle handle) override { to_.discard(handle); }
  Answer lockTurn(Handle handle, std::uint32_t milliseconds) override {
    return to_.lockTurn(handle, milliseconds);
  }
  Answer lockDirectory(const std::string& name, std::uint32_t milliseconds) override {
    return to_.lockDirectory(name, milliseconds);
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
  Answer lookUp(const std::string& name, HostEntry& entry) override {
    return to_.lookUp(name, entry);
  }
  Answer remove(const std::string& name) override { return to_.remove(name); }
  Answer findFirst(const std::string& name, std::string& found, HostEntry& entry) override {
    return to_.findFirst(name, found, entry);
  }
  void pause(std::uint32_t microseconds) override { to_.pause(microseconds); }
  std::uint64_t randomNumber() override { return to_.randomNumber(); }

 private:
  platform::HostFileSystem& to_;
};

}  // namespace quipdex::testing
