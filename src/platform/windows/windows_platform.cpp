// The platform of a Windows host: the layer's disk over the Windows file means, the console
// and the process.
#include "platform/windows/windows_platform.h"

#include <memory>

#include "platform/dos_file_rules.h"
#include "platform/host.h"

namespace quipdex::platform {

struct HostPlatform::Services {
  WindowsFileSystem host;
  DosFileRules dos{host};
  WindowsScreen screen;
  WindowsProcess process;
};

// The arguments are not needed: the command tail is the process's own command line.
std::unique_ptr<HostFileSystem> makeHostFileSystem() {
  return std::make_unique<WindowsFileSystem>();
}

HostPlatform::HostPlatform(int, char**) : services_(std::make_unique<Services>()) {}

HostPlatform::~HostPlatform() = default;

Platform HostPlatform::platform() {
  return {services_->dos, services_->screen, services_->process};
}

}  // namespace quipdex::platform
