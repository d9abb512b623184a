// The entry point: the Linux platform around one run of the program.
#include "platform/linux/linux_platform.h"
#include "run/program_run.h"

int main(int argc, char** argv) {
  quipdex::platform::LinuxPlatform host(argc, argv);
  quipdex::platform::Platform platform = host.platform();
  return quipdex::runProgram(platform);
}
