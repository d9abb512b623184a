// interleave: times whole runs of several commands, taking turns, each after its own prepare
// step.
//
//   interleave WARMUP RUNS NAME PREPARE ARGC ARG... [NAME PREPARE ARGC ARG...]...
//
// Each round runs every command once, in an order shuffled anew each round (from a fixed
// seed, so that a run can be repeated). Before each run its PREPARE text runs under /bin/sh -c (not
// timed); a prepare step or a command that fails stops everything with exit status 1. WARMUP rounds
// are not timed, then RUNS rounds are. Prints one line per command: NAME, a tab, and its RUNS wall
// times in seconds. Programs are looked up in PATH, and no shell runs them. The children
// inherit this process's session; their standard input and output are /dev/null.
//
// Why not one command after another (as a general timing tool does): runs of a millisecond
// drift with the machine by more than the differences measured here. Taking turns puts the
// same drift on every command, so their ratio holds still. Why shuffled: a run's time also
// depends on what ran just before it (a large program leaves the caches cold, one that
// touched the same files leaves them warm); in a fixed order each command would always
// follow the same one.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string name;
  std::string prepare;
  std::vector<char*> argv;  // ends with nullptr
  std::vector<double> seconds;
};

int nullFd = -1;

// Runs argv to its end; its exit status, or 128 + the signal that ended it.
int runToEnd(char* const* argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, nullFd, 0);
  posix_spawn_file_actions_adddup2(&actions, nullFd, 1);
  pid_t child = 0;
  const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return 127;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool runOnce(Command& c, bool timed) {
  char sh[] = "/bin/sh";
  char dashC[] = "-c";
  char* prepare[] = {sh, dashC, c.prepare.data(), nullptr};
  if (const int status = runToEnd(prepare); status != 0) {
    std::fprintf(stderr, "interleave: prepare step of %s exited %d\n", c.name.c_str(), status);
    return false;
  }
  const double start = now();
  const int status = runToEnd(c.argv.data());
  const double took = now() - start;
  if (status != 0) {
    std::fprintf(stderr, "interleave: %s exited %d\n", c.name.c_str(), status);
    return false;
  }
  if (timed) c.seconds.push_back(took);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: interleave WARMUP RUNS NAME PREPARE ARGC ARG... ...\n");
    return 2;
  }
  const int warmup = std::atoi(argv[1]);
  const int runs = std::atoi(argv[2]);
  std::vector<Command> commands;
  for (int i = 3; i < argc;) {
    if (i + 3 > argc) {
      std::fprintf(stderr, "interleave: incomplete command at argument %d\n", i);
      return 2;
    }
    Command c{argv[i], argv[i + 1], {}, {}};
    const int count = std::atoi(argv[i + 2]);
    i += 3;
    if (count < 1 || i + count > argc) {
      std::fprintf(stderr, "interleave: %s: bad argument count\n", c.name.c_str());
      return 2;
    }
    for (int k = 0; k < count; ++k)
      c.argv.push_back(argv[i + k]);
    c.argv.push_back(nullptr);
    i += count;
    commands.push_back(std::move(c));
  }
  nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nullFd < 0) {
    std::perror("interleave: /dev/null");
    return 2;
  }
  const std::size_t n = commands.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 shuffler(20261222);
  for (int round = 0; round < warmup + runs; ++round) {
    std::shuffle(order.begin(), order.end(), shuffler);
    for (const std::size_t k : order) {
      if (!runOnce(commands[k], round >= warmup)) return 1;
    }
  }
  for (const Command& c : commands) {
    std::printf("%s\t", c.name.c_str());
    for (const double s : c.seconds)
      std::printf(" %.9f", s);
    std::printf("\n");
  }
  return 0;
}
