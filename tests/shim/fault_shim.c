/* fault_shim: a library for LD_PRELOAD that makes one named C library call
 * fail for one named file, a given number of times, with a given errno (and,
 * optionally, a second call for a second file). The end-to-end tests use it
 * to reach failure paths that no real condition reaches (a close that fails,
 * a deletion that fails once, a read error in the middle of a log, a rename
 * that fails after an overwrite failed). It is configured by the
 * environment:
 *
 *   FAULT_CALL    the call: open, close, read, pread, write, pwrite,
 *                 copy_file_range, fsync, fdatasync, fallocate, ftruncate,
 *                 unlink (unlink and unlinkat), flock, rename (rename,
 *                 renameat and renameat2)
 *   FAULT_PATH    the file. Calls on a descriptor match when the descriptor
 *                 came from an open of this path (copy_file_range by the
 *                 file it writes to); open and unlink match by the path they
 *                 are given, rename by the name it renames. Paths are
 *                 compared after their directory part is resolved, so "a/x"
 *                 and "/abs/a/x" match. "*" matches every file: any path,
 *                 and any descriptor that came from an open (not those the
 *                 process inherited, such as its standard output).
 *   FAULT_ERRNO   the errno of the failure: a name (EIO, ENOSPC, EPERM, ...)
 *                 or a number. STOP instead stops the process (SIGSTOP)
 *                 before the call, which is then carried out normally once
 *                 the process is continued. KILL kills the process
 *                 (SIGKILL) before the call, as a crash at that point would.
 *                 PASS carries the call out unchanged and only reports it:
 *                 with FAULT_TIMES=always and FAULT_REPORT, the report
 *                 counts the matching calls of a run.
 *   FAULT_TIMES   how many matching calls fail; default 1, "always" for all
 *   FAULT_SKIP    how many matching calls succeed before the first failure;
 *                 default 0
 *   FAULT_OFFSET  read and pread only: only a read whose byte range holds
 *                 this file offset matches (a bad spot in the middle of a
 *                 file)
 *   FAULT_REPORT  optional file to which one line is appended for every
 *                 injected fault, so a test can tell that it happened
 *   FAULT2_CALL, FAULT2_PATH, FAULT2_ERRNO, FAULT2_TIMES, FAULT2_SKIP,
 *   FAULT2_OFFSET a second fault of its own, set up as the first; both
 *                 report to FAULT_REPORT
 *
 * copy_file_range on a file that a read or pread fault (as input) or a
 * write or pwrite fault (as output) is set for fails with EXDEV, as on a file
 * system that cannot copy, so that the program copies through the calls the
 * fault is set for; it is not counted as a fault. A kill or a pass set for
 * read, pread, write or pwrite leaves copy_file_range as it is, so that a
 * run takes the path it takes without the shim.
 *
 * Without FAULT_CALL and FAULT_PATH (and FAULT2_CALL and FAULT2_PATH) the
 * library passes every call through unchanged. A close that is made to fail still closes the descriptor, as a
 * failing close on Linux does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_TRACKED_FD 4096

enum call_kind {
  CALL_NONE,
  CALL_OPEN,
  CALL_CLOSE,
  CALL_READ,
  CALL_PREAD,
  CALL_WRITE,
  CALL_PWRITE,
  CALL_FSYNC,
  CALL_FDATASYNC,
  CALL_FALLOCATE,
  CALL_FTRUNCATE,
  CALL_UNLINK,
  CALL_FLOCK,
  CALL_RENAME,
  CALL_COPY_FILE_RANGE,
};

static const struct {
  const char* name;
  enum call_kind kind;
} kCalls[] = {
    {"open", CALL_OPEN},           {"close", CALL_CLOSE},         {"read", CALL_READ},
    {"pread", CALL_PREAD},         {"write", CALL_WRITE},         {"pwrite", CALL_PWRITE},
    {"fsync", CALL_FSYNC},         {"fdatasync", CALL_FDATASYNC}, {"fallocate", CALL_FALLOCATE},
    {"ftruncate", CALL_FTRUNCATE}, {"unlink", CALL_UNLINK},       {"flock", CALL_FLOCK},
    {"rename", CALL_RENAME},       {"copy_file_range", CALL_COPY_FILE_RANGE},
};

static const struct {
  const char* name;
  int value;
} kErrnos[] = {
    {"EIO", EIO},
    {"ENOSPC", ENOSPC},
    {"EPERM", EPERM},
    {"EACCES", EACCES},
    {"EBUSY", EBUSY},
    {"EDQUOT", EDQUOT},
    {"EROFS", EROFS},
    {"EINTR", EINTR},
    {"EBADF", EBADF},
    {"EFBIG", EFBIG},
    {"ENOENT", ENOENT},
    {"EAGAIN", EAGAIN},
    {"EINVAL", EINVAL},
    {"EMFILE", EMFILE},
    {"ENOMEM", ENOMEM},
    {"EWOULDBLOCK", EWOULDBLOCK},
    {"EOPNOTSUPP", EOPNOTSUPP},
};

#define MAX_RULES 2

/* What a matching call meets: a failure with the rule's errno, a stop, a
 * kill, or nothing but a line in the report. */
enum action {
  ACTION_FAIL,
  ACTION_STOP,
  ACTION_KILL,
  ACTION_PASS,
};

/* One fault: which call on which file, and what it does. */
struct rule {
  enum call_kind call;
  char path[PATH_MAX];
  int any_path; /* FAULT_PATH "*": every file */
  enum action action;
  int error; /* for ACTION_FAIL; 0 otherwise */
  long times; /* -1: always */
  long skip;
  long long offset; /* -1: any */
  long seen;
  long injected;
  unsigned char tracked[MAX_TRACKED_FD];
};

static struct {
  int ready;
  int count;
  struct rule rules[MAX_RULES];
  const char* report;
} shim;

static void* Real(const char* name) {
  void* fn = dlsym(RTLD_NEXT, name);
  if (fn == NULL) {
    static const char msg[] = "fault_shim: symbol not found\n";
    syscall(SYS_write, 2, msg, sizeof msg - 1);
    abort();
  }
  return fn;
}

/* The path with its directory part resolved; false when the directory does
 * not exist. */
static int Normalize(int dirfd, const char* path, char* out) {
  char joined[PATH_MAX];
  if (path[0] != '/' && dirfd != AT_FDCWD) {
    char link[64];
    char dir[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, dir, sizeof dir - 1);
    if (n < 0) return 0;
    dir[n] = '\0';
    if (snprintf(joined, sizeof joined, "%s/%s", dir, path) >= (int)sizeof joined) return 0;
  } else {
    if (snprintf(joined, sizeof joined, "%s", path) >= (int)sizeof joined) return 0;
  }
  const char* slash = strrchr(joined, '/');
  const char* base = slash ? slash + 1 : joined;
  char dir[PATH_MAX];
  if (slash == NULL) {
    strcpy(dir, ".");
  } else if (slash == joined) {
    strcpy(dir, "/");
  } else {
    memcpy(dir, joined, (size_t)(slash - joined));
    dir[slash - joined] = '\0';
  }
  char resolved[PATH_MAX];
  if (realpath(dir, resolved) == NULL) return 0;
  size_t len = strlen(resolved);
  const char* sep = (len > 0 && resolved[len - 1] == '/') ? "" : "/";
  return snprintf(out, PATH_MAX, "%s%s%s", resolved, sep, base) < PATH_MAX;
}

static long ParseCount(const char* text, long fallback) {
  if (text == NULL || *text == '\0') return fallback;
  if (strcmp(text, "always") == 0) return -1;
  return strtol(text, NULL, 10);
}

static void Fail(const char* msg, size_t len) {
  syscall(SYS_write, 2, msg, len);
  abort();
}

/* Reads the rule whose variables begin with `prefix` ("FAULT_", "FAULT2_");
 * false when its call or path is not set. */
static int ReadRule(const char* prefix, struct rule* rule) {
  char name[32];
#define VAR(suffix) (snprintf(name, sizeof name, "%s" suffix, prefix), getenv(name))
  const char* call = VAR("CALL");
  const char* path = VAR("PATH");
  if (call == NULL || path == NULL) return 0;
  enum call_kind kind = CALL_NONE;
  for (size_t i = 0; i < sizeof kCalls / sizeof kCalls[0]; ++i) {
    if (strcmp(call, kCalls[i].name) == 0) kind = kCalls[i].kind;
  }
  rule->any_path = strcmp(path, "*") == 0;
  if (rule->any_path) snprintf(rule->path, sizeof rule->path, "%s", path);
  if (kind == CALL_NONE || (!rule->any_path && !Normalize(AT_FDCWD, path, rule->path))) {
    static const char msg[] = "fault_shim: bad FAULT_CALL or FAULT_PATH\n";
    Fail(msg, sizeof msg - 1);
  }
  const char* error = VAR("ERRNO");
  rule->error = EIO;
  rule->action = ACTION_FAIL;
  static const struct {
    const char* name;
    enum action action;
  } kActions[] = {{"STOP", ACTION_STOP}, {"KILL", ACTION_KILL}, {"PASS", ACTION_PASS}};
  for (size_t i = 0; error != NULL && i < sizeof kActions / sizeof kActions[0]; ++i) {
    if (strcmp(error, kActions[i].name) == 0) rule->action = kActions[i].action;
  }
  if (rule->action != ACTION_FAIL) {
    rule->error = 0;
  } else if (error != NULL && *error != '\0') {
    char* end;
    long number = strtol(error, &end, 10);
    rule->error = (*end == '\0' && number > 0) ? (int)number : -1;
    for (size_t i = 0; i < sizeof kErrnos / sizeof kErrnos[0]; ++i) {
      if (strcmp(error, kErrnos[i].name) == 0) rule->error = kErrnos[i].value;
    }
    if (rule->error < 0) {
      static const char msg[] = "fault_shim: unknown FAULT_ERRNO\n";
      Fail(msg, sizeof msg - 1);
    }
  }
  rule->times = ParseCount(VAR("TIMES"), 1);
  rule->skip = ParseCount(VAR("SKIP"), 0);
  const char* offset = VAR("OFFSET");
  rule->offset = (offset && *offset) ? strtoll(offset, NULL, 10) : -1;
#undef VAR
  rule->call = kind;
  return 1;
}

static void Init(void) {
  if (shim.ready) return;
  shim.ready = 1;
  shim.count = 0;
  if (ReadRule("FAULT_", &shim.rules[shim.count])) ++shim.count;
  if (ReadRule("FAULT2_", &shim.rules[shim.count])) ++shim.count;
  shim.report = getenv("FAULT_REPORT");
}

static void Report(const struct rule* rule, const char* call) {
  if (shim.report == NULL) return;
  char line[PATH_MAX + 64];
  int n = snprintf(line, sizeof line, "%s %s %d\n", call, rule->path, rule->error);
  int fd = (int)syscall(SYS_openat, AT_FDCWD, shim.report,
                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  syscall(SYS_write, fd, line, (size_t)n);
  syscall(SYS_close, fd);
}

/* Decides for a call that matched a rule's kind and file: 1 to fail it
 * (errno set), 0 to carry it out (after a stop, when the fault is a stop;
 * a kill does not return). */
static int Inject(struct rule* rule, const char* call) {
  long n = rule->seen++;
  if (n < rule->skip) return 0;
  if (rule->times >= 0 && rule->injected >= rule->times) return 0;
  ++rule->injected;
  Report(rule, call);
  switch (rule->action) {
    case ACTION_STOP:
      raise(SIGSTOP);
      return 0;
    case ACTION_KILL:
      raise(SIGKILL);
      return 0;
    case ACTION_PASS:
      return 0;
    case ACTION_FAIL:
      break;
  }
  errno = rule->error;
  return 1;
}

static int Tracked(const struct rule* rule, int fd) {
  return fd >= 0 && fd < MAX_TRACKED_FD && rule->tracked[fd];
}

/* Whether a rule of a read or a write makes copy_file_range between `in`
 * and `out` fail with EXDEV (see the head of this file). */
static int CopyRefused(const struct rule* rule, int in, int out) {
  if (rule->action == ACTION_KILL || rule->action == ACTION_PASS) return 0;
  int reads = rule->call == CALL_READ || rule->call == CALL_PREAD;
  int writes = rule->call == CALL_WRITE || rule->call == CALL_PWRITE;
  return (reads && Tracked(rule, in)) || (writes && Tracked(rule, out));
}

static int FdFault(enum call_kind kind, int fd, const char* call) {
  Init();
  for (int i = 0; i < shim.count; ++i) {
    struct rule* rule = &shim.rules[i];
    if (rule->call == kind && Tracked(rule, fd) && Inject(rule, call)) return 1;
  }
  return 0;
}

static int ReadFault(enum call_kind kind, int fd, size_t count, long long at, const char* call) {
  Init();
  for (int i = 0; i < shim.count; ++i) {
    struct rule* rule = &shim.rules[i];
    if (rule->call != kind || !Tracked(rule, fd)) continue;
    if (rule->offset >= 0 &&
        (at < 0 || rule->offset < at || rule->offset >= at + (long long)count)) {
      continue;
    }
    if (Inject(rule, call)) return 1;
  }
  return 0;
}

static int PathMatches(const struct rule* rule, int dirfd, const char* path) {
  char normalized[PATH_MAX];
  if (rule->any_path) return path != NULL;
  return path != NULL && Normalize(dirfd, path, normalized) && strcmp(normalized, rule->path) == 0;
}

/* A call on a name: fails when a rule of its kind names that file. */
static int NameFault(enum call_kind kind, int dirfd, const char* path, const char* call) {
  Init();
  for (int i = 0; i < shim.count; ++i) {
    struct rule* rule = &shim.rules[i];
    if (rule->call == kind && PathMatches(rule, dirfd, path) && Inject(rule, call)) return 1;
  }
  return 0;
}

/* ---- opening: tracks the descriptors of the named files ---- */

static int AfterOpen(int fd, int dirfd, const char* path) {
  if (fd >= 0 && fd < MAX_TRACKED_FD) {
    int saved = errno;
    for (int i = 0; i < shim.count; ++i) {
      struct rule* rule = &shim.rules[i];
      rule->tracked[fd] = PathMatches(rule, dirfd, path) ? 1 : 0;
    }
    errno = saved;
  }
  return fd;
}

static int OpenFault(int dirfd, const char* path) {
  return NameFault(CALL_OPEN, dirfd, path, "open");
}

static mode_t ModeArg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

#define DEFINE_OPEN(name)                                                 \
  int name(const char* path, int flags, ...) {                            \
    static int (*real)(const char*, int, ...);                            \
    va_list ap;                                                           \
    va_start(ap, flags);                                                  \
    mode_t mode = ModeArg(flags, ap);                                     \
    va_end(ap);                                                           \
    if (real == NULL) real = (int (*)(const char*, int, ...))Real(#name); \
    if (OpenFault(AT_FDCWD, path)) return -1;                             \
    return AfterOpen(real(path, flags, mode), AT_FDCWD, path);            \
  }

#define DEFINE_OPENAT(name)                                                    \
  int name(int dirfd, const char* path, int flags, ...) {                      \
    static int (*real)(int, const char*, int, ...);                            \
    va_list ap;                                                                \
    va_start(ap, flags);                                                       \
    mode_t mode = ModeArg(flags, ap);                                          \
    va_end(ap);                                                                \
    if (real == NULL) real = (int (*)(int, const char*, int, ...))Real(#name); \
    if (OpenFault(dirfd, path)) return -1;                                     \
    return AfterOpen(real(dirfd, path, flags, mode), dirfd, path);             \
  }

DEFINE_OPEN(open)
DEFINE_OPEN(open64)
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)

/* The checked forms that _FORTIFY_SOURCE builds call; they take no mode. */
#define DEFINE_OPEN_2(name)                                          \
  int name(const char* path, int flags) {                            \
    static int (*real)(const char*, int);                            \
    if (real == NULL) real = (int (*)(const char*, int))Real(#name); \
    if (OpenFault(AT_FDCWD, path)) return -1;                        \
    return AfterOpen(real(path, flags), AT_FDCWD, path);             \
  }

#define DEFINE_OPENAT_2(name)                                             \
  int name(int dirfd, const char* path, int flags) {                      \
    static int (*real)(int, const char*, int);                            \
    if (real == NULL) real = (int (*)(int, const char*, int))Real(#name); \
    if (OpenFault(dirfd, path)) return -1;                                \
    return AfterOpen(real(dirfd, path, flags), dirfd, path);              \
  }

DEFINE_OPEN_2(__open_2)
DEFINE_OPEN_2(__open64_2)
DEFINE_OPENAT_2(__openat_2)
DEFINE_OPENAT_2(__openat64_2)

int creat(const char* path, mode_t mode) {
  return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode) {
  return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

/* ---- calls on a descriptor ---- */

int close(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))Real("close");
  int fail = FdFault(CALL_CLOSE, fd, "close");
  if (fd >= 0 && fd < MAX_TRACKED_FD) {
    for (int i = 0; i < shim.count; ++i) shim.rules[i].tracked[fd] = 0;
  }
  if (fail) {
    int saved = errno;
    real(fd);
    errno = saved;
    return -1;
  }
  return real(fd);
}

ssize_t read(int fd, void* buf, size_t count) {
  static ssize_t (*real)(int, void*, size_t);
  if (real == NULL) real = (ssize_t(*)(int, void*, size_t))Real("read");
  Init();
  long long at = -1;
  for (int i = 0; i < shim.count; ++i) {
    const struct rule* rule = &shim.rules[i];
    if (rule->call == CALL_READ && rule->offset >= 0 && Tracked(rule, fd)) {
      at = (long long)lseek(fd, 0, SEEK_CUR);
    }
  }
  if (ReadFault(CALL_READ, fd, count, at, "read")) return -1;
  return real(fd, buf, count);
}

#define DEFINE_PREAD(name)                                                       \
  ssize_t name(int fd, void* buf, size_t count, off_t offset) {                  \
    static ssize_t (*real)(int, void*, size_t, off_t);                           \
    if (real == NULL) real = (ssize_t(*)(int, void*, size_t, off_t))Real(#name); \
    if (ReadFault(CALL_PREAD, fd, count, (long long)offset, "pread")) return -1; \
    return real(fd, buf, count, offset);                                         \
  }

DEFINE_PREAD(pread)
DEFINE_PREAD(pread64)

ssize_t write(int fd, const void* buf, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  if (real == NULL) real = (ssize_t(*)(int, const void*, size_t))Real("write");
  if (FdFault(CALL_WRITE, fd, "write")) return -1;
  return real(fd, buf, count);
}

#define DEFINE_PWRITE(name)                                                            \
  ssize_t name(int fd, const void* buf, size_t count, off_t offset) {                  \
    static ssize_t (*real)(int, const void*, size_t, off_t);                           \
    if (real == NULL) real = (ssize_t(*)(int, const void*, size_t, off_t))Real(#name); \
    if (FdFault(CALL_PWRITE, fd, "pwrite")) return -1;                                 \
    return real(fd, buf, count, offset);                                               \
  }

DEFINE_PWRITE(pwrite)
DEFINE_PWRITE(pwrite64)

ssize_t copy_file_range(int in, loff_t* in_off, int out, loff_t* out_off, size_t count,
                        unsigned flags) {
  static ssize_t (*real)(int, loff_t*, int, loff_t*, size_t, unsigned);
  if (real == NULL) {
    real = (ssize_t(*)(int, loff_t*, int, loff_t*, size_t, unsigned))Real("copy_file_range");
  }
  Init();
  for (int i = 0; i < shim.count; ++i) {
    if (CopyRefused(&shim.rules[i], in, out)) {
      errno = EXDEV;
      return -1;
    }
  }
  if (FdFault(CALL_COPY_FILE_RANGE, out, "copy_file_range")) return -1;
  return real(in, in_off, out, out_off, count, flags);
}

int fsync(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))Real("fsync");
  if (FdFault(CALL_FSYNC, fd, "fsync")) return -1;
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))Real("fdatasync");
  if (FdFault(CALL_FDATASYNC, fd, "fdatasync")) return -1;
  return real(fd);
}

#define DEFINE_FALLOCATE(name)                                             \
  int name(int fd, int mode, off_t offset, off_t len) {                    \
    static int (*real)(int, int, off_t, off_t);                            \
    if (real == NULL) real = (int (*)(int, int, off_t, off_t))Real(#name); \
    if (FdFault(CALL_FALLOCATE, fd, "fallocate")) return -1;               \
    return real(fd, mode, offset, len);                                    \
  }

DEFINE_FALLOCATE(fallocate)
DEFINE_FALLOCATE(fallocate64)

#define DEFINE_FTRUNCATE(name)                                 \
  int name(int fd, off_t length) {                             \
    static int (*real)(int, off_t);                            \
    if (real == NULL) real = (int (*)(int, off_t))Real(#name); \
    if (FdFault(CALL_FTRUNCATE, fd, "ftruncate")) return -1;   \
    return real(fd, length);                                   \
  }

DEFINE_FTRUNCATE(ftruncate)
DEFINE_FTRUNCATE(ftruncate64)

int flock(int fd, int operation) {
  static int (*real)(int, int);
  if (real == NULL) real = (int (*)(int, int))Real("flock");
  if (FdFault(CALL_FLOCK, fd, "flock")) return -1;
  return real(fd, operation);
}

/* ---- calls on a name ---- */

int unlink(const char* path) {
  static int (*real)(const char*);
  if (real == NULL) real = (int (*)(const char*))Real("unlink");
  if (NameFault(CALL_UNLINK, AT_FDCWD, path, "unlink")) return -1;
  return real(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  static int (*real)(int, const char*, int);
  if (real == NULL) real = (int (*)(int, const char*, int))Real("unlinkat");
  if (NameFault(CALL_UNLINK, dirfd, path, "unlink")) return -1;
  return real(dirfd, path, flags);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL) real = (int (*)(const char*, const char*))Real("rename");
  if (NameFault(CALL_RENAME, AT_FDCWD, from, "rename")) return -1;
  return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (real == NULL) real = (int (*)(int, const char*, int, const char*))Real("renameat");
  if (NameFault(CALL_RENAME, from_dir, from, "rename")) return -1;
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  static int (*real)(int, const char*, int, const char*, unsigned int);
  if (real == NULL) {
    real = (int (*)(int, const char*, int, const char*, unsigned int))Real("renameat2");
  }
  if (NameFault(CALL_RENAME, from_dir, from, "rename")) return -1;
  return real(from_dir, from, to_dir, to, flags);
}
