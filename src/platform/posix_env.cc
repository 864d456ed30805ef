/*
 * Turns requests for files, directories, locks, users and time into Linux system calls, and their
 * outcome into a value or a Failure that holds errno. LastError, Checked and Counted do this
 * conversion, and as they read errno, nothing that may change it can run between the failing call
 * and them. Calls that a signal may break off go through RetryOnInterrupt, so a wish to stop is
 * seen through StopRequested instead, which Read and ReadAt ask first. Descriptors given by OpenAt
 * and Duplicate are the caller's to close; those that ListDirectory and Glob open for themselves
 * are closed before they return.
 */
#include "platform/posix_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <limits.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/proc_writers.h"
#include "platform/retry_on_interrupt.h"
#include "platform/signal_guard.h"

namespace os {
namespace {

// The largest buffer ReadLink tries, so that its doubling comes to an end.
constexpr size_t kMaxLinkText = 1 << 16;

Failure LastError() {
  return Failure{errno};
}

// A call that gives 0 on success and -1 with errno on failure.
Status Checked(int rc) {
  return rc == 0 ? Status() : Status(LastError());
}

// A call that gives a byte count, or -1 with errno.
Result<size_t> Counted(ssize_t n) {
  if (n < 0) return LastError();
  return static_cast<size_t>(n);
}

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  return FileKind::kOther;
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.id = FileIdentity{st.st_dev, st.st_ino};
  info.kind = KindOf(st.st_mode);
  info.size = st.st_size;
  info.links = st.st_nlink;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.permissions = st.st_mode & 07777;
  info.block_size = st.st_blksize > 0 ? st.st_blksize : 4096;
  info.modified = st.st_mtim.tv_sec;
  return info;
}

// The errno of the directory that made the last glob(3) give up.
int glob_failure = 0;

// glob(3)'s report of a directory it could not read: one that is not there
// or is no directory matches nothing; any other failure ends the search.
int OnGlobError(const char* /*path*/, int error) {
  if (error == ENOENT || error == ENOTDIR) return 0;
  // The callback gets no pointer of the caller's, so the errno reaches Glob through this variable.
  // Returning nonzero makes glob stop with GLOB_ABORTED.
  glob_failure = error;
  return 1;
}

// glob(3)'s opendir: the directory's access time left alone where the
// process may, as ListDirectory reads.
void* OpenDirectoryQuietly(const char* path) {
  const auto open = [&](int flags) {
    return RetryOnInterrupt(
        [&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags); });
  };
  int fd = open(O_NOATIME);
  // Linux refuses O_NOATIME with EPERM to a process that neither owns the directory nor has the
  // privilege for it; such a directory is opened the plain way, and its access time may then
  // change.
  if (fd < 0 && errno == EPERM) fd = open(0);
  if (fd < 0) return nullptr;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    // The close may overwrite errno, which glob hands on to OnGlobError as the reason.
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return listing;
}

}  // namespace

Result<int> PosixEnv::OpenAt(int directory, const std::string& name, int flags, mode_t mode) {
  int fd =
      RetryOnInterrupt([&] { return ::openat(directory, name.c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0) return LastError();
  return fd;
}

Status PosixEnv::Close(int fd) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is never retried.
  return Checked(::close(fd));
}

Result<FileInfo> PosixEnv::Stat(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return LastError();
  return InfoOf(st);
}

Result<FileOrigin> PosixEnv::Origin(int fd) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0) return LastError();
  FileOrigin origin;
  origin.inode = sx.stx_ino;
  // The mask says which fields the file system really filled in; without the bit, the birth time
  // stays marked as absent.
  if ((sx.stx_mask & STATX_BTIME) != 0) {
    origin.has_birth = true;
    origin.birth_seconds = sx.stx_btime.tv_sec;
    origin.birth_nanoseconds = sx.stx_btime.tv_nsec;
  }
  int generation = 0;
  // Not every file system knows this ioctl, so its failure only leaves the generation unset and
  // does not fail the whole call.
  if (RetryOnInterrupt([&] { return ::ioctl(fd, FS_IOC_GETVERSION, &generation); }) == 0) {
    origin.has_generation = true;
    origin.generation = static_cast<uint32_t>(generation);
  }
  return origin;
}

Result<FileInfo> PosixEnv::StatAt(int directory, const std::string& name) {
  struct stat st;
  // A symbolic link is described itself, not the file it leads to.
  if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  return InfoOf(st);
}

Result<std::string> PosixEnv::ReadLink(int link) {
  struct stat st;
  if (::fstat(link, &st) != 0) return LastError();
  // readlinkat cuts a long text off without an error, so only a result shorter than the buffer is
  // known to be whole; hence the extra byte. A link of 10 bytes gets 11, and n = 10 is accepted;
  // had it grown to 11 or more, the next try has 22. Links under /proc report size 0 and start
  // with 256.
  size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256;
  while (size <= kMaxLinkText) {
    std::string buffer(size, '\0');
    // The empty name means the link that the descriptor itself stands for, so it must have been
    // opened with O_PATH and O_NOFOLLOW.
    ssize_t n = ::readlinkat(link, "", buffer.data(), buffer.size());
    if (n < 0) return LastError();
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    size *= 2;  // the link was longer than its size said
  }
  return Failure{ENAMETOOLONG};
}

Result<std::vector<std::string>> PosixEnv::ListDirectory(int directory) {
  // Its access time left alone where the process may (a dry run reads).
  const auto open = [&](int flags) {
    return RetryOnInterrupt(
        [&] { return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags); });
  };
  // Opening "." anew gives the listing a read position of its own, and closedir then closes this
  // descriptor, not the caller's. It also works when `directory` was opened with O_PATH, which
  // cannot be read from.
  int fd = open(O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = open(0);
  if (fd < 0) return LastError();
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    // The failure is built before the close, which may change errno.
    Result<std::vector<std::string>> failed = LastError();
    ::close(fd);
    return failed;
  }
  std::vector<std::string> names;
  // readdir gives null both at the end and on failure, and only errno tells them apart. It is
  // therefore cleared before each call, and saved before closedir can alter it.
  errno = 0;
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return Failure{error};
  return names;
}

Result<std::vector<std::string>> PosixEnv::Glob(const std::string& pattern) {
  if (pattern.size() >= PATH_MAX) return Failure{ENAMETOOLONG};
  std::vector<std::string> paths;
  // c_str() would end at the NUL and search for a shorter pattern; as no path can hold a NUL, the
  // right answer is no match.
  if (pattern.find('\0') != std::string::npos) return paths;
  glob_t found{};
  found.gl_opendir = OpenDirectoryQuietly;
  found.gl_readdir = [](void* listing) { return ::readdir(static_cast<DIR*>(listing)); };
  found.gl_closedir = [](void* listing) { ::closedir(static_cast<DIR*>(listing)); };
  found.gl_lstat = [](const char* path, struct stat* st) { return ::lstat(path, st); };
  found.gl_stat = [](const char* path, struct stat* st) { return ::stat(path, st); };
  // Cleared so that a failure of an earlier search is not reported for this one.
  glob_failure = 0;
  // GLOB_ALTDIRFUNC makes glob use the functions set above. With GLOB_NOSORT the paths come in no
  // defined order.
  const int rc = ::glob(pattern.c_str(), GLOB_NOSORT | GLOB_ALTDIRFUNC, OnGlobError, &found);
  // The strings belong to `found`, so they are copied before globfree releases them.
  if (rc == 0) paths.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
  ::globfree(&found);
  switch (rc) {
    case 0:
    case GLOB_NOMATCH:
      return paths;
    case GLOB_NOSPACE:
      return Failure{ENOMEM};
    default:  // GLOB_ABORTED
      return Failure{glob_failure != 0 ? glob_failure : EIO};
  }
}

Status PosixEnv::RenameNoReplace(int directory, const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step: an existing `to` gives EEXIST and is left as it
  // was, with no gap in which another process could create it.
  return Checked(::renameat2(directory, from.c_str(), directory, to.c_str(), RENAME_NOREPLACE));
}

Status PosixEnv::Unlink(int directory, const std::string& name) {
  return Checked(::unlinkat(directory, name.c_str(), 0));
}

Status PosixEnv::MayCreateIn(int directory) {
  // AT_EACCESS asks for the effective user and group, by which the kernel judges later calls;
  // plain access checks go by the real ones.
  return Checked(::faccessat(directory, ".", R_OK | W_OK | X_OK, AT_EACCESS));
}

Result<size_t> PosixEnv::Read(int fd, void* buffer, size_t count) {
  // The retry below hides interrupted reads, so a stop is noticed here, before the next read
  // starts. EINTR from this method thus means that a stop was asked for. Write and WriteAt make no
  // such check.
  if (StopRequested()) return Failure{EINTR};
  return Counted(RetryOnInterrupt([&] { return ::read(fd, buffer, count); }));
}

Result<size_t> PosixEnv::ReadAt(int fd, void* buffer, size_t count, int64_t offset) {
  if (StopRequested()) return Failure{EINTR};
  return Counted(RetryOnInterrupt([&] { return ::pread(fd, buffer, count, offset); }));
}

Result<size_t> PosixEnv::Write(int fd, const void* data, size_t count) {
  return Counted(RetryOnInterrupt([&] { return ::write(fd, data, count); }));
}

Result<size_t> PosixEnv::WriteAt(int fd, const void* data, size_t count, int64_t offset) {
  return Counted(RetryOnInterrupt([&] { return ::pwrite(fd, data, count, offset); }));
}

Result<size_t> PosixEnv::CopyRange(int from, int64_t from_offset, int to, int64_t to_offset,
                                   size_t count) {
  loff_t in = from_offset;
  loff_t out = to_offset;
  // With a null pointer the kernel writes at the position of `to` and moves it on. Otherwise only
  // the local copies `in` and `out` advance, so the caller must add the returned count to its own
  // offsets.
  loff_t* out_ptr = to_offset == kAtPosition ? nullptr : &out;
  return Counted(
      RetryOnInterrupt([&] { return ::copy_file_range(from, &in, to, out_ptr, count, 0); }));
}

Result<int64_t> PosixEnv::Position(int fd) {
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return LastError();
  return static_cast<int64_t>(at);
}

Status PosixEnv::SyncData(int fd) {
  return Checked(RetryOnInterrupt([&] { return ::fdatasync(fd); }));
}

Status PosixEnv::Sync(int fd) {
  return Checked(RetryOnInterrupt([&] { return ::fsync(fd); }));
}

// Starts writing dirty pages to disk, up to the end of the file, without waiting for them. It
// promises nothing about durability, which is left to SyncData and Sync.
void PosixEnv::StartWriteBack(int fd) {
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

Status PosixEnv::Reserve(int fd, int64_t length) {
  // fallocate refuses a length of 0 with EINVAL, but reserving nothing counts as done.
  if (length <= 0) return Status();
  // Blocks are set aside while the file's size stays the same, so readers see no zero bytes at the
  // end.
  return Checked(RetryOnInterrupt([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length); }));
}

// The bytes after the range move down by `length`. File systems want both numbers to be multiples
// of their block size and the range to end before the end of the file; otherwise the call fails
// with EINVAL.
Status PosixEnv::CollapseRange(int fd, int64_t offset, int64_t length) {
  return Checked(
      RetryOnInterrupt([&] { return ::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, offset, length); }));
}

bool PosixEnv::CanCollapse(int fd) {
  // A probe meant to fail: offset 1 and length 1 are on no block boundary, so a file system that
  // can collapse answers EINVAL and changes nothing, while one that cannot gives another error,
  // such as EOPNOTSUPP.
  return RetryOnInterrupt([&] { return ::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 1, 1); }) != 0 &&
         errno == EINVAL;
}

Status PosixEnv::Truncate(int fd, int64_t length) {
  return Checked(RetryOnInterrupt([&] { return ::ftruncate(fd, length); }));
}

Status PosixEnv::SetMode(int fd, mode_t mode) {
  return Checked(RetryOnInterrupt([&] { return ::fchmod(fd, mode); }));
}

Status PosixEnv::SetOwner(int fd, uid_t owner, gid_t group) {
  return Checked(RetryOnInterrupt([&] { return ::fchown(fd, owner, group); }));
}

Result<int> PosixEnv::Duplicate(int fd) {
  // The copy shares the file position, the status flags and any flock with `fd`, but is closed on
  // exec.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Failure{errno};
  return copy;
}

Status PosixEnv::TryLockExclusive(int fd) {
  // When another open of the file holds the lock, this fails at once with EWOULDBLOCK. The lock
  // lasts until it is released or the last duplicate of the descriptor is closed.
  return Checked(RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }));
}

void PosixEnv::SetBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  // F_SETFL replaces the whole set of status flags, so the present ones are read first and passed
  // back with the one change.
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

void PosixEnv::KeepAccessTime(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  // The kernel may refuse this for another user's file; the flags then stay as they were and
  // reading goes on.
  if (flags != -1) ::fcntl(fd, F_SETFL, flags | O_NOATIME);
}

Result<DescriptorsByFile> PosixEnv::FilesOpenByOthers() {
  return ScanOpenFiles(*this, "/proc", ::getpid());
}

std::vector<ProcessName> PosixEnv::WritersWithoutAppend(
    const FileIdentity& file, const std::vector<OtherDescriptor>& descriptors) {
  return ReadWritersWithoutAppend("/proc", file, descriptors);
}

uid_t PosixEnv::EffectiveUser() {
  return ::geteuid();
}

std::optional<std::string> PosixEnv::UserName(uid_t user) {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no suggestion, and the size is only a first guess in any case:
  // ERANGE doubles it, from 1024 to 2048 and so on, until it has reached 1 MiB.
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    int error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < 1024 * 1024) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) return std::nullopt;
    // pw_name points into `buffer`, so the name is copied out before that goes.
    return std::string(found->pw_name);
  }
}

void PosixEnv::RandomBytes(void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t got = ::getrandom(out + done, count - done, 0);
    // getrandom may give fewer bytes than asked, so the loop goes on from `done`; an interrupted
    // call just runs again.
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // No kernel randomness (a kernel before 3.17): the time and the
      // process, which differ from run to run.
      uint64_t mix = static_cast<uint64_t>(::time(nullptr)) * 0x9e3779b97f4a7c15ULL ^
                     static_cast<uint64_t>(::getpid()) << 32 ^ done;
      // Bytes already received are kept. The top byte of each state is used because the low bits
      // of such a sequence repeat soonest.
      for (; done < count; ++done, mix = mix * 6364136223846793005ULL + 1442695040888963407ULL) {
        out[done] = static_cast<unsigned char>(mix >> 56);
      }
    }
  }
}

int64_t PosixEnv::Now() {
  return static_cast<int64_t>(::time(nullptr));
}

bool PosixEnv::LocalTime(int64_t seconds, struct tm* result) {
  time_t t = static_cast<time_t>(seconds);
  return ::localtime_r(&t, result) != nullptr;
}

}  // namespace os
