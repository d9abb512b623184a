// The entry point: the Linux platform around one run of the program.
#include "platform/linux/linux_platform.h"
#include "run/program_run.h"

int main(int argc, char** argv) {
  // Static, not on the stack: the read-ahead block is large, and the frames of the run then
  // stay on the stack pages that the kernel set up with the arguments.
  static quipdex::platform::LinuxPlatform host(argc, argv);
  quipdex::platform::Platform platform = host.platform();
  return quipdex::runProgram(platform);
}
