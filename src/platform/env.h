// Env: the one seam between the program and the operating system. Every
// call of the program into the file system and the clock goes through an
// Env that the caller hands down: the POSIX one (posix_env.h), which main
// makes, in the program; an in-memory one in tests, which can fail any
// call and "lose power". Whatever does I/O takes the Env as an argument
// (os::Env&) and keeps no other.
//
// The calls are the system calls the program needs, one each, with the
// kernel's meaning; they differ from them only in how they report: success
// (and a value) or the errno of the failure, in an os::Status or
// os::Result. EINTR is retried inside; Read and ReadAt fail with EINTR,
// without reading, once a termination signal asked the run to stop
// (signal_guard.h). Descriptors are plain ints that the
// Env gave out (owned by UniqueFd, which closes them through the Env that
// opened them). A call given a descriptor that does not allow it fails
// with EBADF. Calls that take a `directory` and a `name` work on the entry
// `name` in the directory that the descriptor `directory` refers to (an
// O_PATH descriptor will do; AT_FDCWD is the current directory).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_info.h"
#include "platform/open_writers.h"
#include "platform/status.h"

namespace os {

// For CopyRange: write at the output's current position, which advances.
inline constexpr int64_t kAtPosition = -1;

class Env {
 public:
  virtual ~Env() = default;

  // ---- Names ----

  // openat(2) with `flags` as there (O_CLOEXEC is always added) and `mode`
  // for a created file. Gives the new descriptor.
  virtual Result<int> OpenAt(int directory, const std::string& name, int flags,
                             mode_t mode = 0) = 0;
  // close(2). The descriptor is released even when this fails.
  virtual Status Close(int fd) = 0;
  // fcntl(2) F_DUPFD_CLOEXEC: a second descriptor of the same open file,
  // which shares its position and its lock.
  virtual Result<int> Duplicate(int fd) = 0;
  // fstat(2) of an open file (an O_PATH descriptor of a link: the link).
  virtual Result<FileInfo> Stat(int fd) = 0;
  // statx(2) of an open file for its inode number and birth time
  // (STATX_BTIME, where the file system gives one) and ioctl(2)
  // FS_IOC_GETVERSION for its inode generation (where the file system
  // answers it); what it cannot give is marked as not known. Fails only
  // when statx does.
  virtual Result<FileOrigin> Origin(int fd) = 0;
  // fstatat(2) of an entry, a final symbolic link not followed.
  virtual Result<FileInfo> StatAt(int directory, const std::string& name) = 0;
  // The text of the symbolic link that `link` (an O_PATH, O_NOFOLLOW
  // descriptor of it) is; ENAMETOOLONG beyond 64 KiB.
  virtual Result<std::string> ReadLink(int link) = 0;
  // The names of the entries of a directory (getdents(2) on the directory
  // that `directory` refers to, opened anew for reading, its access time
  // left alone where the process may), "." and ".." left out, in no
  // particular order.
  virtual Result<std::vector<std::string>> ListDirectory(int directory) = 0;
  // glob(3) of `pattern`, without braces and without "~": '*', '?' and
  // "[...]" match within one name, a name's leading '.' only by a '.' of
  // the pattern, and a backslash takes the next character as it is. The
  // paths of every entry that it matches, of any kind (a symbolic link as
  // itself, also one that leads nowhere), in no particular order; a name
  // without any of those characters must exist (lstat(2)). Directories are
  // read with their access time left alone where the process may, as
  // ListDirectory reads them. None when nothing matches, also where a
  // directory on the way is not there or is no directory, and for a
  // pattern with a NUL byte. ENAMETOOLONG for a pattern of PATH_MAX bytes
  // or more; the errno of a directory on the way that cannot be read
  // (EACCES, say); ENOMEM when the matches do not fit.
  virtual Result<std::vector<std::string>> Glob(const std::string& pattern) = 0;
  // renameat2(2) with RENAME_NOREPLACE within one directory: EEXIST when
  // an entry of the new name exists; nothing is ever replaced.
  virtual Status RenameNoReplace(int directory, const std::string& from, const std::string& to) = 0;
  // unlinkat(2) of an entry that is not a directory.
  virtual Status Unlink(int directory, const std::string& name) = 0;
  // Whether this process may create and remove entries in the directory, as
  // its permissions and file system say (faccessat(2) for read, write and
  // search); nothing is created.
  virtual Status MayCreateIn(int directory) = 0;

  // ---- Data ----

  // read(2) at the current position: the count read, 0 at the end. EINTR
  // when a stop was requested (StopRequested()).
  virtual Result<size_t> Read(int fd, void* buffer, size_t count) = 0;
  // pread(2): the count read, 0 at or past the end. EINTR when a stop was
  // requested.
  virtual Result<size_t> ReadAt(int fd, void* buffer, size_t count, int64_t offset) = 0;
  // write(2), once, at the current position (at the end in append mode):
  // the count written, which may be less than `count`.
  virtual Result<size_t> Write(int fd, const void* data, size_t count) = 0;
  // pwrite(2), once: the count written, which may be less than `count`.
  virtual Result<size_t> WriteAt(int fd, const void* data, size_t count, int64_t offset) = 0;
  // copy_file_range(2) of up to `count` bytes from `from` at `from_offset`
  // to `to` at `to_offset` (kAtPosition: at its position, which advances).
  // The count copied, 0 when `from` ends at `from_offset`. EXDEV, EINVAL,
  // EOPNOTSUPP or ENOSYS: the kernel or a file system refuses such a copy
  // and reads and writes must do.
  virtual Result<size_t> CopyRange(int from, int64_t from_offset, int to, int64_t to_offset,
                                   size_t count) = 0;
  // The current file offset (lseek(2) by 0 from SEEK_CUR); after a write in
  // append mode it is the end of the bytes just written.
  virtual Result<int64_t> Position(int fd) = 0;

  // ---- Durability and space ----

  // fdatasync(2): the file's data and what is needed to read it back
  // (its length) are on the device.
  virtual Status SyncData(int fd) = 0;
  // fsync(2) of a file (data and metadata) or of a directory (its entries).
  virtual Status Sync(int fd) = 0;
  // sync_file_range(2) with SYNC_FILE_RANGE_WRITE over the whole file: asks
  // the device to start on the dirty pages. Promises no durability (SyncData
  // does) and reports nothing; its errors show in the SyncData that follows.
  virtual void StartWriteBack(int fd) = 0;
  // fallocate(2) with FALLOC_FL_KEEP_SIZE over [0, length): disk blocks
  // reserved, the length unchanged. EOPNOTSUPP where the file system cannot.
  virtual Status Reserve(int fd, int64_t length) = 0;
  // fallocate(2) with FALLOC_FL_COLLAPSE_RANGE: the bytes [offset, offset +
  // length) removed and the rest moved down, as one step that appends by
  // other processes cannot enter. Both numbers must be multiples of the
  // file system's block and the range must end before the end of the file
  // (else EINVAL); EOPNOTSUPP where the file system cannot.
  virtual Status CollapseRange(int fd, int64_t offset, int64_t length) = 0;
  // Whether the file system of `fd` can collapse a range out of a file
  // (CollapseRange): probed with fallocate(2) FALLOC_FL_COLLAPSE_RANGE of a
  // range that is not whole blocks, which such a file system refuses with
  // EINVAL and which changes nothing; any other answer (EOPNOTSUPP, a
  // failure of the call) is no.
  virtual bool CanCollapse(int fd) = 0;
  // ftruncate(2): the file's length set.
  virtual Status Truncate(int fd, int64_t length) = 0;

  // ---- The state of a file or descriptor ----

  // fchmod(2): the permission bits set.
  virtual Status SetMode(int fd, mode_t mode) = 0;
  // fchown(2): the owner and the group set (EPERM where the process may
  // not give the file away).
  virtual Status SetOwner(int fd, uid_t owner, gid_t group) = 0;
  // flock(2), exclusive, without waiting: EWOULDBLOCK when another open
  // file holds a lock on the same file. Released when the descriptor is
  // closed.
  virtual Status TryLockExclusive(int fd) = 0;
  // Clears O_NONBLOCK (fcntl(2)), for a file opened without blocking that
  // turned out to be a regular file. Reports nothing: on a regular file the
  // flag changes nothing that the program relies on.
  virtual void SetBlocking(int fd) = 0;
  // Sets O_NOATIME where the process may (it owns the file or may act as
  // its owner), so that reads leave the access time alone; otherwise
  // nothing changes. Reports nothing.
  virtual void KeepAccessTime(int fd) = 0;

  // ---- The processes and the clock ----

  // The regular files that processes other than this one hold open, in the
  // whole system, by device and inode, with the descriptors that lead to
  // each (open_writers.h): on Linux each entry of /proc/PID/fd whose link
  // leads to a regular file (stat(2) of the link). This process's own
  // descriptors are left out, and so is whatever vanishes or cannot be read
  // meanwhile: a process that ends, another user's process when this one
  // may not look into it, /proc mounted with hidepid. Fails only when /proc
  // itself cannot be opened or listed (not mounted), with that errno.
  virtual Result<DescriptorsByFile> FilesOpenByOthers() = 0;
  // Of `descriptors` (from FilesOpenByOthers), the processes whose
  // descriptor still leads to the regular file `file` and is open for
  // writing without O_APPEND, as its /proc/PID/fdinfo/FD "flags:" line
  // (octal) says now: O_WRONLY or O_RDWR, no O_APPEND. Each process once,
  // by ascending id, with its command name (/proc/PID/comm; "?" where it
  // cannot be read). A descriptor that was closed or leads elsewhere now,
  // or whose entries cannot be read, is left out; nothing fails.
  virtual std::vector<ProcessName> WritersWithoutAppend(
      const FileIdentity& file, const std::vector<OtherDescriptor>& descriptors) = 0;
  // The effective user id (geteuid(2)).
  virtual uid_t EffectiveUser() = 0;
  // The name of the user `user` in the user database (getpwuid_r(3)); none
  // when the database has no entry for it or cannot be read.
  virtual std::optional<std::string> UserName(uid_t user) = 0;
  // `count` random bytes from the kernel (getrandom(2)), for names and
  // marks that no other process can foresee.
  virtual void RandomBytes(void* buffer, size_t count) = 0;
  // The current time, seconds since 1 January 1970, 00:00 UTC.
  virtual int64_t Now() = 0;
  // `seconds` since the epoch as local calendar time; false when the
  // conversion has no result.
  virtual bool LocalTime(int64_t seconds, struct tm* result) = 0;
};

}  // namespace os
