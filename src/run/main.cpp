// The entry point: the host's platform around one run of the program.
#include "run/program_run.h"

#if defined(_WIN32)
#include "platform/windows/windows_platform.h"

int main() {
  quipdex::platform::WindowsPlatform host;
  quipdex::platform::Platform platform = host.platform();
  return quipdex::runProgram(platform);
}
#else
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  quipdex::platform::LinuxPlatform host(argc, argv);
  quipdex::platform::Platform platform = host.platform();
  return quipdex::runProgram(platform);
}
#endif
