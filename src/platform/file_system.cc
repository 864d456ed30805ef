/*
 * Wraps Linux file calls in small functions that keep no state between calls and leave the reason
 * for a failure in errno. The opening functions return an owned descriptor, and two of them
 * examine what was opened through Stat before handing it out, so the check and later use concern
 * the same file. The Stat variants share Fill, and the writing functions differ in whether they
 * loop until all bytes are out. Names are mostly looked up relative to a directory descriptor,
 * which stays right when that directory is renamed.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/retry_on_interrupt.h"

namespace os {
namespace {

// O_CLOEXEC is added here, so descriptors from either raw open do not leak into a program started
// by exec.
int OpenRaw(const std::string& path, int flags, mode_t mode = 0) {
  return RetryOnInterrupt([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
}

int OpenRawAt(int directory, const std::string& name, int flags, mode_t mode = 0) {
  return RetryOnInterrupt(
      [&] { return ::openat(directory, name.c_str(), flags | O_CLOEXEC, mode); });
}

void Fill(const struct stat& st, FileInfo* info) {
  info->id = FileIdentity{st.st_dev, st.st_ino};
  info->size = st.st_size;
  info->regular = S_ISREG(st.st_mode);
  info->directory = S_ISDIR(st.st_mode);
  info->symlink = S_ISLNK(st.st_mode);
  info->links = st.st_nlink;
  // The fallback keeps block_size positive, so a caller can divide or round by it: a reported 0
  // becomes 4096.
  info->block_size = st.st_blksize > 0 ? st.st_blksize : 4096;
  info->modified = st.st_mtim.tv_sec;
}

// Clears O_NONBLOCK again once a file is known to be regular.
void MakeBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

UniqueFd OpenForReading(const std::string& path) {
  UniqueFd fd(OpenRaw(path, O_RDONLY));
  if (!fd.valid()) return fd;
  FileInfo info;
  if (!Stat(fd.get(), &info) || info.directory) {
    errno = EISDIR;
    return UniqueFd();
  }
  return fd;
}

UniqueFd CreateExclusive(int directory, const std::string& name) {
  // With O_CREAT and O_EXCL the kernel checks for the name and creates it in one step, leaving no
  // gap for another process. The umask can still narrow 0600.
  return UniqueFd(OpenRawAt(directory, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
}

UniqueFd OpenExistingNoFollow(int directory, const std::string& name, bool append) {
  UniqueFd fd(
      OpenRawAt(directory, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : 0)));
  if (!fd.valid()) return fd;
  FileInfo info;
  if (!Stat(fd.get(), &info) || !info.regular) return UniqueFd();
  // Comes after the kind check: O_NONBLOCK was only there to keep the open from waiting on a
  // special file.
  MakeBlocking(fd.get());
  return fd;
}

UniqueFd OpenDirectory(int directory) {
  // Opening "." gives a separate open file description, which flock can lock; an O_PATH descriptor
  // cannot be locked.
  return UniqueFd(OpenRawAt(directory, ".", O_RDONLY | O_DIRECTORY));
}

bool Stat(int fd, FileInfo* info) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  Fill(st, info);
  return true;
}

bool StatNoFollow(const std::string& path, FileInfo* info) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  Fill(st, info);
  return true;
}

bool StatNoFollow(int directory, const std::string& name, FileInfo* info) {
  struct stat st;
  if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  Fill(st, info);
  return true;
}

int64_t ReadAt(int fd, void* buffer, size_t count, int64_t offset) {
  return RetryOnInterrupt([&] { return ::pread(fd, buffer, count, offset); });
}

int64_t Read(int fd, void* buffer, size_t count) {
  return RetryOnInterrupt([&] { return ::read(fd, buffer, count); });
}

// A write may take fewer bytes than asked, so the loop continues with the rest: of 10 bytes, if 4
// go out, the next call offers 6. After a failure, bytes already written stay in the file.
bool WriteAll(int fd, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t n = RetryOnInterrupt([&] { return ::write(fd, p, count); });
    if (n <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the caller to report.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

int64_t WriteOnce(int fd, const void* data, size_t count) {
  return RetryOnInterrupt([&] { return ::write(fd, data, count); });
}

// Moves the offset along with the pointer: if 4 of 10 bytes at offset 100 go out, the next call
// writes 6 at 104. Linux ignores the offset on an O_APPEND descriptor, so `fd` must not be one.
bool WriteAllAt(int fd, const void* data, size_t count, int64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t n = RetryOnInterrupt([&] { return ::pwrite(fd, p, count, offset); });
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    offset += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

int64_t CurrentOffset(int fd) {
  return ::lseek(fd, 0, SEEK_CUR);
}

int64_t CopyRange(int from, int64_t from_offset, int to, int64_t to_offset, size_t count) {
  loff_t in = from_offset;
  loff_t out = to_offset;
  // A null pointer makes the kernel use and advance the position of `to`. The source offset is
  // always passed, so the position of `from` never moves.
  loff_t* out_ptr = to_offset == kAtPosition ? nullptr : &out;
  return RetryOnInterrupt([&] { return ::copy_file_range(from, &in, to, out_ptr, count, 0); });
}

bool SyncData(int fd) {
  return RetryOnInterrupt([&] { return ::fdatasync(fd); }) == 0;
}

bool Sync(int fd) {
  return RetryOnInterrupt([&] { return ::fsync(fd); }) == 0;
}

void StartWriteBack(int fd) {
  // Errors show up again in the SyncData that must follow.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool Truncate(int fd, int64_t length) {
  return RetryOnInterrupt([&] { return ::ftruncate(fd, length); }) == 0;
}

int Reserve(int fd, int64_t length) {
  if (length <= 0) return 0;
  // FALLOC_FL_KEEP_SIZE leaves the length alone, so readers see no zeros past the real end.
  int rc = RetryOnInterrupt([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length); });
  return rc == 0 ? 0 : errno;
}

int CollapseRange(int fd, int64_t offset, int64_t length) {
  int rc =
      RetryOnInterrupt([&] { return ::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, offset, length); });
  return rc == 0 ? 0 : errno;
}

bool RenameNoReplace(int directory, const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE joins the existence check and the rename in one kernel step.
  return ::renameat2(directory, from.c_str(), directory, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool RemoveFile(int directory, const std::string& name) {
  return ::unlinkat(directory, name.c_str(), 0) == 0;
}

bool TryLockExclusive(int fd) {
  // The lock belongs to the open file description and lasts until it is unlocked or its last
  // descriptor closes.
  return RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0;
}

bool MayCreateIn(int directory) {
  // AT_EACCESS checks with the effective ids, which creating a file would use, instead of the real
  // ones.
  return ::faccessat(directory, ".", R_OK | W_OK | X_OK, AT_EACCESS) == 0;
}

void KeepAccessTime(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  // Without the needed ownership or privilege F_SETFL fails and the old flags stay in force.
  if (flags != -1) ::fcntl(fd, F_SETFL, flags | O_NOATIME);
}

int64_t Now() {
  return static_cast<int64_t>(::time(nullptr));
}

bool LocalTime(int64_t seconds, struct tm* result) {
  time_t t = static_cast<time_t>(seconds);
  return ::localtime_r(&t, result) != nullptr;
}

}  // namespace os
