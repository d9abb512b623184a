/* start_floor: the start case's job done with nothing but its system calls, the reference
 * of the benchmark's start group.
 *
 *   start_floor '@B1 *START.TXT'
 *
 * It makes the same system calls as quipdex in the same order for that one job (delete the
 * old reply, read the stored position, read the saying file, store the next position in a
 * new file that replaces the old one, write the reply as a new file), in a directory where
 * the reply file exists, the saying file has the line asked for and no terminal is attached.
 * It checks nothing it need not: a call that fails where quipdex's would succeed ends it with
 * status 1. The benchmark compares its system calls with quipdex's under strace and stops
 * when they differ (see README.md, which says how to bring this file up to date).
 *
 * Built by bench/run.sh with gcc -static -O2, as quipdex is linked statically. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static char cwd[4096];
static char buffer[512];
static char entries[4096];
static char target[4096];

static void fail(void) {
  _exit(1);
}

/* A signal ignored, its disposition kept; or the kept one given back (SIG_IGN where the
 * parent had it ignored, as a shell does for a command it starts in the background). */
static struct sigaction kept[NSIG];

static void ignore(int signal, int ignored) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_IGN;
  if (sigaction(signal, ignored ? &action : &kept[signal], ignored ? &kept[signal] : NULL) != 0)
    fail();
}

/* A file's DOS attributes: its status and its attribute record (absent here). */
static void attributes(const char* name) {
  struct stat status;
  char record[256];
  if (fstatat(AT_FDCWD, name, &status, 0) != 0) fail();
  getxattr(name, "user.DOSATTRIB", record, sizeof record);
}

/* Opens a disk file as the program does: the open, the descriptor's status, the probe for
 * a lock of another process, the share lock taken and given back at once. */
static int openShared(const char* name, int flags, int lock) {
  struct stat status;
  const int fd = openat(AT_FDCWD, name, flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &status) != 0) fail();
  struct flock probe = {.l_type = lock == LOCK_EX ? F_WRLCK : F_RDLCK, .l_whence = SEEK_SET};
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) fail();
  if (flock(fd, lock | LOCK_NB) != 0 || flock(fd, LOCK_UN) != 0) fail();
  return fd;
}

/* The reply's name not yet taken: its status (missing) and the directory's status. */
static void notTaken(const char* name) {
  struct stat status;
  if (fstatat(AT_FDCWD, name, &status, 0) == 0) fail();
  if (fstatat(AT_FDCWD, ".", &status, 0) != 0) fail();
}

/* No link of that name that points nowhere. */
static void noDanglingLink(const char* name) {
  char link[4096];
  if (readlink(name, link, sizeof link) >= 0) fail();
}

/* Every entry of a directory read. */
static void search(const char* directory) {
  const int fd = openat(AT_FDCWD, directory, O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) fail();
  ssize_t got;
  while ((got = getdents64(fd, entries, sizeof entries)) > 0) {
  }
  if (got < 0 || close(fd) != 0) fail();
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  /* The recipient after "@", the saying file after "*". */
  const char* at = strchr(argv[1], '@');
  const char* star = strchr(argv[1], '*');
  if (at == NULL || star == NULL) return 2;
  char reply[64];
  const int recipient = (int)strcspn(at + 1, " ");
  snprintf(reply, sizeof reply, "%.*s.OUT", recipient, at + 1);
  const char* saying = star + 1;

  /* The console: is there a terminal (none in the benchmark), no broken pipe or file-size
   * signal, is the standard output a terminal, Ctrl+C and Ctrl+\ held off during the run. */
  if (open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC) >= 0) fail();
  ignore(SIGPIPE, 1);
  ignore(SIGXFSZ, 1);
  struct termios terminal;
  ioctl(1, TCGETS, &terminal);
  ignore(SIGINT, 1);
  ignore(SIGQUIT, 1);

  /* The working directory, for names relative to it. */
  if (getcwd(cwd, sizeof cwd) == NULL) fail();

  struct stat status;

  /* The old reply goes: its attributes looked up twice (the search, the read-only check),
   * then the deletion. */
  attributes(reply);
  attributes(reply);
  if (unlink(reply) != 0) fail();

  /* The stored position: attributes, its status, opened for reading, one block read,
   * closed. */
  attributes("QUIPDEX.LIN");
  if (fstatat(AT_FDCWD, "QUIPDEX.LIN", &status, 0) != 0) fail();
  int fd = openShared("QUIPDEX.LIN", O_RDONLY, LOCK_SH);
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0 || close(fd) != 0) fail();
  buffer[got] = '\0';
  const long position = strtol(buffer, NULL, 10);

  /* The saying file: its status, opened for reading, one block read (the whole file),
   * closed. */
  if (fstatat(AT_FDCWD, saying, &status, 0) != 0) fail();
  fd = openShared(saying, O_RDONLY, LOCK_SH);
  got = read(fd, buffer, sizeof buffer);
  if (got <= 0 || close(fd) != 0) fail();
  const char* line = buffer;
  for (long n = 1; n < position; ++n) {
    line = memchr(line, '\n', (size_t)(buffer + got - line));
    if (line == NULL) fail();
    ++line;
  }
  const char* end = memchr(line, '\n', (size_t)(buffer + got - line));
  if (end == NULL) fail();
  const size_t length = (size_t)(end + 1 - line);

  /* The next position: attributes, opened for writing; then a new file made in its place:
   * the name looked up again, its owner compared with the process's, no link to follow, the
   * file made unnamed and the old descriptor closed; written, cut at its end. */
  attributes("QUIPDEX.LIN");
  fd = openShared("QUIPDEX.LIN", O_WRONLY, LOCK_EX);
  if (fstatat(AT_FDCWD, "QUIPDEX.LIN", &status, 0) != 0) fail();
  if (status.st_uid != geteuid()) fail();
  noDanglingLink("QUIPDEX.LIN");
  const int made = openat(AT_FDCWD, ".", O_RDWR | O_CLOEXEC | O_TMPFILE, 0666);
  if (made < 0 || close(fd) != 0) fail();
  char next[16];
  const int count = snprintf(next, sizeof next, "%ld\r\n", position + 1);
  if (write(made, next, (size_t)count) != count) fail();
  if (lseek(made, 0, SEEK_CUR) < 0 || fstat(made, &status) != 0) fail();

  /* Its close: the directory searched for temporaries that killed runs left (none), the new
   * file locked and linked at a temporary name of its own, the old file's permissions and
   * attributes kept (the attribute record read once, for the read-only check and to be
   * kept; the mode; the owner compared), and the temporary renamed over the old file. */
  search(".");
  if (flock(made, LOCK_EX) != 0) fail();
  unsigned seed = (unsigned)getpid() * 2654435761u ^ (unsigned)time(NULL) ^ 40503u;
  char temporary[] = ".QDX00000000.TMP";
  for (int i = 0; i < 8; ++i, seed >>= 4) temporary[4 + i] = "0123456789ABCDEF"[seed & 0xF];
  if (linkat(made, "", AT_FDCWD, temporary, AT_EMPTY_PATH) != 0) fail();
  char record[256];
  if (fstatat(AT_FDCWD, "QUIPDEX.LIN", &status, 0) != 0) fail();
  getxattr("QUIPDEX.LIN", "user.DOSATTRIB", record, sizeof record);
  if (fchmod(made, status.st_mode & 07777) != 0 || fstat(made, &status) != 0) fail();
  if (rename(temporary, "QUIPDEX.LIN") != 0 || close(made) != 0) fail();

  /* The new reply: its name not taken, the directory searched for another spelling of it,
   * no dangling link of its name (the open that finds it missing; the making of the file
   * takes that look's answer); then the file made unnamed, written and linked at its name. */
  notTaken(reply);
  search(".");
  noDanglingLink(reply);
  fd = openat(AT_FDCWD, ".", O_RDWR | O_CLOEXEC | O_TMPFILE, 0666);
  if (fd < 0 || write(fd, line, length) != (ssize_t)length) fail();
  if (lseek(fd, 0, SEEK_CUR) < 0 || fstat(fd, &status) != 0) fail();
  if (linkat(fd, "", AT_FDCWD, reply, AT_EMPTY_PATH) != 0) {
    /* Without the right to link a descriptor itself: through /proc. */
    snprintf(target, sizeof target, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, target, AT_FDCWD, reply, AT_SYMLINK_FOLLOW) != 0) fail();
  }
  if (close(fd) != 0) fail();

  /* The end: the signals as they were. */
  ignore(SIGINT, 0);
  ignore(SIGQUIT, 0);
  ignore(SIGPIPE, 0);
  ignore(SIGXFSZ, 0);
  return 0;
}
