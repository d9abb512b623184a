/* start_floor: the least that a program must do for the start case with the guarantees that
 * quipdex gives, the reference of the benchmark's start group.
 *
 *   start_floor '@B1 *START.TXT'
 *
 * The start case's job: delete the recipient's old reply, read the stored position, read the
 * saying file up to that line, rewrite the position, write the reply. Each step below makes
 * the calls that its guarantee needs and no more, whatever quipdex itself does; each says
 * which guarantee it serves. It handles the start case only (the old reply there, no
 * attribute record, no lock, whole-number positions, CR LF lines): where a call does not give
 * what the start case gives it ends with status 1, so a floor that no longer does the job
 * shows at once. Its replies are checked like quipdex's.
 *
 * Built by bench/run.sh with gcc -static -O2, as quipdex is linked statically. It uses no
 * heap and no standard I/O. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

/* The turn: a lock of this one byte of QUIPDEX.LIN, far beyond any data. */
#define TURN_BYTE ((off_t)1 << 62)
/* A turn not had within this long ends the run. */
#define TURN_WAIT_MS 5000

static char sayings[1 << 20];
static char entries[1 << 16] __attribute__((aligned(8)));

static _Noreturn void fail(void) {
  _exit(1);
}

/* ---- Signals: Ctrl-C, Ctrl-\, a closed pipe and a file-size limit never end a run between
 * the cut and the write of a file; the dispositions found are put back at the end. */

static const int heldOff[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};
static struct sigaction found[4];

static void holdSignalsOff(void) {
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  for (int i = 0; i < 4; ++i)
    if (sigaction(heldOff[i], &ignore, &found[i]) != 0) fail();
}

static void putSignalsBack(void) {
  for (int i = 0; i < 4; ++i)
    if (sigaction(heldOff[i], &found[i], NULL) != 0) fail();
}

/* ---- DOS names and attributes ---------------------------------------------------------------*/

/* A directory search for the exact name (as findFile): its status, and its DOS attributes
 * from the owner-write bit and the user.DOSATTRIB record. The start case's files are regular,
 * writable and have no record (a file system without user attributes has none either); a
 * hidden or system file would not be found, a read-only one not deleted or rewritten, so any
 * record at all ends the floor. The one status and the one record answer both the search and
 * the read-only check. */
static void searchExact(const char* name, struct stat* status) {
  char record[256];
  if (stat(name, status) != 0 || !S_ISREG(status->st_mode)) fail();
  if ((status->st_mode & S_IWUSR) == 0) fail();
  if (getxattr(name, "user.DOSATTRIB", record, sizeof record) >= 0) fail();
  if (errno != ENODATA && errno != ENOTSUP) fail();
}

static int sameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char x = (*a >= 'a' && *a <= 'z') ? (char)(*a - 32) : *a;
    const char y = (*b >= 'a' && *b <= 'z') ? (char)(*b - 32) : *b;
    if (x != y) return 0;
    if (x == '\0') return 1;
  }
}

/* Names match in any case: no entry of the directory spells the name in any case (the old
 * reply is gone by now; another spelling would be the file to write into). Every entry read,
 * in one buffer large enough for most directories in one call. */
static void noOtherSpelling(const char* name) {
  const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) fail();
  long got;
  while ((got = getdents64(dir, entries, sizeof entries)) > 0) {
    for (long at = 0; at < got;) {
      const struct dirent64* entry = (const struct dirent64*)(entries + at);
      at += entry->d_reclen;
      if (sameIgnoringCase(entry->d_name, name)) fail();
    }
  }
  if (got < 0 || close(dir) != 0) fail();
}

/* ---- Locks of other processes ---------------------------------------------------------------*/

/* Another process's lock that conflicts with the access: a record lock anywhere below the
 * turn's byte (one probe) and a flock lock (a probe taken and given back at once). The start
 * case meets none. */
static void noLockOfAnother(int fd, int writing) {
  struct flock probe = {.l_type = writing ? F_WRLCK : F_RDLCK, .l_whence = SEEK_SET,
                        .l_start = 0, .l_len = TURN_BYTE};
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK) fail();
  if (flock(fd, (writing ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 || flock(fd, LOCK_UN) != 0)
    fail();
}

/* What an open opened is a regular file: the name may have been given another file since its
 * search, and a FIFO or a device is never read. */
static void openedRegular(int fd) {
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) fail();
}

/* ---- The rotation's turn --------------------------------------------------------------------*/

static void wake(int signal) {
  (void)signal;
}

/* The turn: the turn's byte locked for writing through the descriptor. Free, as in the start
 * case, it is one call. Held by another run, the run waits for it, 5 seconds at most: a
 * blocking lock that a timer interrupts every tenth of a second (so that a tick that came
 * before the call began is followed by another), with SIGALRM caught and unblocked for the
 * wait and put back after. A lock of another program that covers the byte is no turn, and
 * is not waited for (the floor then ends: not the start case). */
static void takeTurn(int fd) {
  struct flock turn = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = TURN_BYTE,
                       .l_len = 1};
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &turn) == 0) return;
    if (errno != EAGAIN && errno != EACCES) fail();
    struct flock holder = turn;
    if (fcntl(fd, F_OFD_GETLK, &holder) != 0) fail();
    if (holder.l_type == F_UNLCK) continue;  // given back meanwhile
    if (holder.l_start != TURN_BYTE || holder.l_len != 1) fail();
    break;
  }

  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  struct sigaction caught, before;
  memset(&caught, 0, sizeof caught);
  caught.sa_handler = wake;
  sigaction(SIGALRM, &caught, &before);
  sigset_t alarm, mask;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm, &mask);
  const struct itimerval ticks = {{0, 100000}, {0, 100000}}, off = {{0, 0}, {0, 0}};
  setitimer(ITIMER_REAL, &ticks, NULL);
  int had;
  for (;;) {
    had = fcntl(fd, F_OFD_SETLKW, &turn) == 0;
    if (had || errno != EINTR) break;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >=
        TURN_WAIT_MS)
      break;
  }
  setitimer(ITIMER_REAL, &off, NULL);
  sigprocmask(SIG_SETMASK, &mask, NULL);
  sigaction(SIGALRM, &before, NULL);
  if (!had) fail();
}

/* ---- The saying ------------------------------------------------------------------------------*/

/* Line `position` of the saying file in the buffer (CR LF lines, none empty, a whole-number
 * position within the file), and the next position: 1 when nothing follows the line. */
static const char* pickLine(long got, long position, size_t* length, long* next) {
  const char* line = sayings;
  const char* end = sayings + got;
  for (long n = 1;; ++n) {
    const char* lf = memchr(line, '\n', (size_t)(end - line));
    if (lf == NULL || lf == line || lf[-1] != '\r' || lf - 1 == line) fail();
    if (n == position) {
      *length = (size_t)(lf + 1 - line);
      *next = lf + 1 == end ? 1 : position + 1;
      return line;
    }
    line = lf + 1;
  }
}

int main(int argc, char** argv) {
  /* The request, "@RECIPIENT *SAYINGS" (one argument or two): the reply's and the saying
   * file's names. */
  char tail[128] = "";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) strncat(tail, " ", sizeof tail - strlen(tail) - 1);
    strncat(tail, argv[i], sizeof tail - strlen(tail) - 1);
  }
  const char* at = strchr(tail, '@');
  char* star = strchr(tail, '*');
  if (at == NULL || star == NULL) return 2;
  const int recipient = (int)strcspn(at + 1, " ");
  if (recipient < 1 || recipient > 8) return 2;
  char reply[16];
  snprintf(reply, sizeof reply, "%.*s.OUT", recipient, at + 1);
  const char* saying = star + 1;
  star[1 + strcspn(saying, " ")] = '\0';

  /* The cursor is saved at the start and set back at the end: is there a terminal to ask?
   * (None here: no query, nothing to set back.) */
  if (open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC) >= 0) fail();

  holdSignalsOff();

  /* The stale reply: found by a search that sees its hidden and system bits, refused if
   * read-only, then deleted. */
  struct stat status;
  searchExact(reply, &status);
  if (unlink(reply) != 0) fail();

  /* The position file: its search (hidden and system bits; also its read-only bit, as it will
   * be rewritten), then opened for reading and writing (never through a link: writing follows
   * only the links that the start case has none of), a regular file, and its turn taken
   * before its number is read. A run's one descriptor of it serves the turn, the read and the
   * rewrite; another process's lock is probed for at each access, for reading here. */
  searchExact("QUIPDEX.LIN", &status);
  const int position = open("QUIPDEX.LIN", O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (position < 0) fail();
  openedRegular(position);
  takeTurn(position);
  noLockOfAnother(position, 0);
  char stored[64];
  const ssize_t storedLength = read(position, stored, sizeof stored - 1);
  if (storedLength <= 0 || storedLength == (ssize_t)sizeof stored - 1) fail();
  stored[storedLength] = '\0';
  char* digitsEnd;
  const long p = strtol(stored, &digitsEnd, 10);
  if (p < 1 || p > 9999999 || digitsEnd[0] != '\r' || digitsEnd[1] != '\n') fail();

  /* The saying file, inside the turn: its search (a regular file, so that the open neither
   * waits nor sets a device going), opened, a regular file, probed for another's lock for
   * reading, read up to the line (one read of a buffer large enough: a short read is the
   * file's end), closed. */
  if (stat(saying, &status) != 0 || !S_ISREG(status.st_mode)) fail();
  const int sayingFile = open(saying, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (sayingFile < 0) fail();
  openedRegular(sayingFile);
  noLockOfAnother(sayingFile, 0);
  const ssize_t got = read(sayingFile, sayings, sizeof sayings);
  if (got <= 0 || got == (ssize_t)sizeof sayings || close(sayingFile) != 0) fail();
  size_t length;
  long next;
  const char* line = pickLine(got, p, &length, &next);

  /* The position rewritten in place, inside the turn: another process's lock probed for, for
   * writing; the same file (its owner, mode, attributes and links stay), the new number over
   * the old bytes, the file cut only where the new text is shorter, never emptied first. The
   * close gives the turn back. */
  noLockOfAnother(position, 1);
  char text[16];
  const int count = snprintf(text, sizeof text, "%ld\r\n", next);
  if (pwrite(position, text, (size_t)count, 0) != count) fail();
  if (count < storedLength && ftruncate(position, count) != 0) fail();
  if (close(position) != 0) fail();

  /* The reply appears whole: no other spelling of its name in the directory, then a file
   * made without a name, written, and linked at its name (where the kernel refuses to link
   * the descriptor itself, through /proc). */
  noOtherSpelling(reply);
  const int made = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (made < 0 || write(made, line, length) != (ssize_t)length) fail();
  if (linkat(made, "", AT_FDCWD, reply, AT_EMPTY_PATH) != 0) {
    char own[32];
    snprintf(own, sizeof own, "/proc/self/fd/%d", made);
    if (errno != ENOENT || linkat(AT_FDCWD, own, AT_FDCWD, reply, AT_SYMLINK_FOLLOW) != 0) fail();
  }
  if (close(made) != 0) fail();

  putSignalsBack();
  return 0;
}
