// The platform of a Linux host: the layer's disk over the Linux file means, and the POSIX
// terminal and process.
#include "platform/linux/linux_platform.h"

#include <memory>

#include "platform/dos_file_rules.h"
#include "platform/host.h"
#include "platform/posix/posix_platform.h"

namespace quipdex::platform {

struct HostPlatform::Services {
  Services(int argc, char** argv) : process(argc, argv, screen) {}

  LinuxFileSystem host;
  DosFileRules dos{host};
  PosixScreen screen;
  PosixProcess process;
};

std::unique_ptr<HostFileSystem> makeHostFileSystem() {
  return std::make_unique<LinuxFileSystem>();
}

HostPlatform::HostPlatform(int argc, char** argv)
    : services_(std::make_unique<Services>(argc, argv)) {}

HostPlatform::~HostPlatform() = default;

Platform HostPlatform::platform() {
  return {services_->dos, services_->screen, services_->process};
}

}  // namespace quipdex::platform
