/* hosts: runs a delivery program as a host does, many times, and times the whole.
 *
 *   hosts loop RUNS REPLY SAYINGS PROGRAM ARG...
 *   hosts workers WORKERS REQUESTS SAYINGS PROGRAM
 *
 * loop: one process starts RUNS runs of PROGRAM ARG... one after another, as a host serving
 * one request after another would, and after each run reads the reply file REPLY, as the host
 * would to send it, and compares it with the line that the rotation owes: the lines of
 * SAYINGS taken in turn from the position that QUIPDEX.LIN holds at the start (both read
 * before the timing). Prints the seconds from the first start to the last reply read, the
 * runs that did not end with status 0 and the replies that were not the owed line.
 *
 * workers: WORKERS processes serve REQUESTS requests at once, request k (from 1) by worker
 * k mod WORKERS as `PROGRAM '@Rk *SAYINGS'`, each worker one request after another. All
 * workers start together; prints the seconds from their start to the last run's end and the
 * runs that did not end with status 0. What the replies hold is checked by the caller.
 *
 * The runs' standard input and output are /dev/null; they inherit this process's session
 * (the benchmark starts it in one without a terminal) and its environment. Exits 1 when a run
 * failed or a reply was wrong, 2 on a usage or set-up error. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static int nullFd = -1;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Runs argv to its end: 1 when it ended with status 0. */
static int ran(char* const* argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, nullFd, 0);
  posix_spawn_file_actions_adddup2(&actions, nullFd, 1);
  pid_t child = 0;
  const int failed = posix_spawn(&child, argv[0], &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return 0;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* The whole file, or NULL. */
static char* slurp(const char* name, long* size) {
  FILE* f = fopen(name, "rb");
  if (f == NULL) return NULL;
  char* data = NULL;
  long n = 0, room = 0;
  for (;;) {
    if (n == room) {
      room = room ? room * 2 : 1 << 16;
      data = realloc(data, (size_t)room);
      if (data == NULL) exit(2);
    }
    const size_t got = fread(data + n, 1, (size_t)(room - n), f);
    if (got == 0) break;
    n += (long)got;
  }
  fclose(f);
  *size = n;
  return data;
}

static int loop(int runs, const char* reply, const char* sayingsName, char** argv) {
  long size = 0;
  char* text = slurp(sayingsName, &size);
  if (text == NULL || size == 0) return 2;
  /* The lines, each with its CR LF, as a reply holds one. */
  long lines = 0;
  const char** line = malloc(sizeof *line * (size_t)(size + 1));
  long* length = malloc(sizeof *length * (size_t)(size + 1));
  if (line == NULL || length == NULL) return 2;
  for (char* at = text; at < text + size;) {
    char* lf = memchr(at, '\n', (size_t)(text + size - at));
    if (lf == NULL) return 2;
    line[lines] = at;
    length[lines++] = lf + 1 - at;
    at = lf + 1;
  }
  long positionSize = 0;
  const char* stored = slurp("QUIPDEX.LIN", &positionSize);
  const long first = stored == NULL ? 1 : strtol(stored, NULL, 10);
  if (first < 1 || first > lines) return 2;

  char got[4096];
  int failed = 0, wrong = 0;
  const double start = now();
  for (int i = 0; i < runs; ++i) {
    if (!ran(argv)) ++failed;
    const long owed = (first - 1 + i) % lines;
    const int fd = open(reply, O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : read(fd, got, sizeof got);
    if (fd >= 0) close(fd);
    if (n != length[owed] || memcmp(got, line[owed], (size_t)n) != 0) ++wrong;
  }
  const double took = now() - start;
  printf("%.9f %d %d\n", took, failed, wrong);
  return failed || wrong ? 1 : 0;
}

static int workers(int count, int requests, const char* sayings, char* program) {
  int go[2];
  if (pipe(go) != 0) return 2;
  pid_t* worker = calloc((size_t)count, sizeof *worker);
  if (worker == NULL) return 2;
  for (int w = 0; w < count; ++w) {
    worker[w] = fork();
    if (worker[w] < 0) return 2;
    if (worker[w] == 0) {
      close(go[1]);
      char wait;
      if (read(go[0], &wait, 1) != 0) _exit(2);  /* all start when the pipe closes */
      int failed = 0;
      for (int k = w == 0 ? count : w; k <= requests; k += count) {
        char request[64];
        snprintf(request, sizeof request, "@R%d *%s", k, sayings);
        char* argv[] = {program, request, NULL};
        if (!ran(argv)) ++failed;
      }
      _exit(failed > 250 ? 250 : failed);
    }
  }
  close(go[0]);
  const double start = now();
  close(go[1]);
  int failed = 0;
  for (int w = 0; w < count; ++w) {
    int status = 0;
    while (waitpid(worker[w], &status, 0) < 0) {
    }
    failed += WIFEXITED(status) ? WEXITSTATUS(status) : requests;
  }
  const double took = now() - start;
  printf("%.9f %d\n", took, failed);
  return failed ? 1 : 0;
}

int main(int argc, char** argv) {
  nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nullFd < 0) return 2;
  if (argc >= 6 && strcmp(argv[1], "loop") == 0) {
    const int runs = atoi(argv[2]);
    if (runs < 1) return 2;
    return loop(runs, argv[3], argv[4], argv + 5);
  }
  if (argc == 6 && strcmp(argv[1], "workers") == 0) {
    const int count = atoi(argv[2]);
    const int requests = atoi(argv[3]);
    if (count < 1 || requests < count) return 2;
    return workers(count, requests, argv[4], argv[5]);
  }
  fprintf(stderr, "usage: hosts loop RUNS REPLY SAYINGS PROGRAM ARG...\n"
                  "       hosts workers WORKERS REQUESTS SAYINGS PROGRAM\n");
  return 2;
}
