// peak_rss: runs one command and prints its peak resident set size.
//
//   peak_rss PROGRAM [ARG...]
//
// Prints "<peak KiB> <exit status>" on standard output. The command runs in a session of its
// own (no controlling terminal) with standard input and output on /dev/null.
//
// Why not measure from Python: Linux carries the resident size of the memory image that a
// process replaces at exec into that process's peak, so a child forked or spawned by a large
// interpreter reports the interpreter's size. This helper is small and statically linked, so
// the image its child replaces is far below what any program under test uses.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: peak_rss PROGRAM [ARG...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("peak_rss: fork");
    return 2;
  }
  if (child == 0) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      if (null > 2) close(null);
    }
    execv(argv[1], argv + 1);
    std::perror("peak_rss: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("peak_rss: wait4");
    return 2;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%ld %d\n", usage.ru_maxrss, code);
  return 0;
}
