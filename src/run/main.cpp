// The entry point: the platform of the host around one run of the program.
#include "platform/host.h"
#include "run/program_run.h"

int main(int argc, char** argv) {
  quipdex::platform::HostPlatform host(argc, argv);
  quipdex::platform::Platform platform = host.platform();
  return quipdex::runProgram(platform);
}
