// The platform of the host that this build is for, for one run: its files, screen and
// process. Each back end defines HostPlatform in its own folder (linux/linux_platform.cpp);
// the build compiles the folder of its host, and nothing else names a back end.
#pragma once

#include <memory>

#include "platform/services.h"

namespace quipdex::platform {

class HostFileSystem;

// The file means of this build's host, fresh, for the layer that every real host shares
// (dos_file_rules.h): what the program's run has inside HostPlatform, for tests of that layer.
std::unique_ptr<HostFileSystem> makeHostFileSystem();

class HostPlatform {
 public:
  HostPlatform(int argc, char** argv);
  ~HostPlatform();
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  Platform platform();

 private:
  struct Services;  // the back end's own
  std::unique_ptr<Services> services_;
};

}  // namespace quipdex::platform
