// The operating-system layer. Every call of the program into the file
// system, the clock and the signal mask goes through these functions (and
// OpenLog in open_log.h, which opens the logs), so that nothing else in the
// program touches the kernel directly. Each function retries EINTR itself
// and reports failure as stated; the errno of the failing call is left in
// errno.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace os {

// Device and inode: what makes a file the same file under any name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileInfo {
  FileIdentity id;
  int64_t size = 0;
  bool regular = false;
  bool directory = false;
  bool symlink = false;
  uint64_t links = 0;
  int64_t block_size = 4096;  // the preferred I/O block of its file system
  int64_t modified = 0;       // last modification, seconds since the epoch
};

// Opens an existing file read-only for sequential reading (a FIFO or a
// terminal is allowed). Invalid when it cannot be opened or is a directory.
UniqueFd OpenForReading(const std::string& path);

// The calls below that take a `directory` and a `name` work on the entry
// `name` in the directory that the descriptor `directory` refers to (an
// O_PATH descriptor will do), whatever path leads to that directory now.

// Creates a new regular file (mode 0600) for reading and writing. Fails when
// any entry of that name already exists (errno EEXIST), symbolic links
// included: nothing is ever opened through an existing entry.
UniqueFd CreateExclusive(int directory, const std::string& name);

// Opens an existing regular file for reading and writing without following
// a symbolic link in its last component and without truncating it; with
// `append`, every write goes to the end of the file.
UniqueFd OpenExistingNoFollow(int directory, const std::string& name, bool append);

// Opens the directory that `directory` refers to for reading, so that it can
// be locked. Invalid on failure.
UniqueFd OpenDirectory(int directory);

// Information about an open file. False when fstat fails.
bool Stat(int fd, FileInfo* info);

// Information about a name without following a final symbolic link. False
// when the name does not exist or cannot be examined.
bool StatNoFollow(const std::string& path, FileInfo* info);
bool StatNoFollow(int directory, const std::string& name, FileInfo* info);

// Reads up to `count` bytes at `offset`. Gives the number read (0 at the end
// of the file) or -1 on a read error.
int64_t ReadAt(int fd, void* buffer, size_t count, int64_t offset);

// Reads up to `count` bytes at the current position. 0 at the end, -1 on
// error.
int64_t Read(int fd, void* buffer, size_t count);

// Writes all `count` bytes at the current position (or at the end, for a
// descriptor in append mode). False on any failure, a short write included.
bool WriteAll(int fd, const void* data, size_t count);

// One write of up to `count` bytes at the current position (or at the end,
// in append mode). Gives the number written, or -1 on failure.
int64_t WriteOnce(int fd, const void* data, size_t count);

// Writes all `count` bytes at `offset`. False on any failure.
bool WriteAllAt(int fd, const void* data, size_t count, int64_t offset);

// Lets the kernel copy up to `count` bytes from `from` at `from_offset` to
// `to` at `to_offset` (or at its current position, which then advances,
// when `to_offset` is kAtPosition), without passing them through the
// program. Gives the number copied (0 when `from` ends at `from_offset`) or
// -1 on failure; errno EXDEV, EINVAL, EOPNOTSUPP or ENOSYS say that the
// kernel or a file system refuses such a copy and reads and writes must do.
inline constexpr int64_t kAtPosition = -1;
int64_t CopyRange(int from, int64_t from_offset, int to, int64_t to_offset, size_t count);

// The current file offset of `fd`; after a write in append mode it is the
// end of the bytes just written. -1 on failure.
int64_t CurrentOffset(int fd);

// Flushes the file's data to the storage device. False on failure.
bool SyncData(int fd);

// Flushes the file's data and metadata (its length included). False on
// failure.
bool Sync(int fd);

// Asks the kernel to start writing the file's dirty pages to the device now,
// without waiting for them. It promises nothing about durability (SyncData
// does that) and reports nothing; it lets the device work while the program
// goes on, so that a later SyncData has less to wait for.
void StartWriteBack(int fd);

// Sets the length of the file. False on failure.
bool Truncate(int fd, int64_t length);

// Reserves disk blocks for the bytes [0, length) without changing the
// file's length. Gives 0 on success or the errno of the failure
// (EOPNOTSUPP where the file system cannot reserve).
int Reserve(int fd, int64_t length);

// Removes the bytes [offset, offset + length) from the file and moves the
// rest down, as one step that appends by other processes cannot enter.
// Both numbers must be multiples of the file system's block size and the
// range must end before the end of the file. Gives 0 on success or the
// errno of the failure (EOPNOTSUPP where the file system cannot do it).
int CollapseRange(int fd, int64_t offset, int64_t length);

// Gives a file a new name in the same directory. Fails (errno EEXIST)
// when an entry of the new name exists: nothing is ever replaced.
bool RenameNoReplace(int directory, const std::string& from, const std::string& to);

// Removes a directory entry (not a directory). False when it cannot be
// removed.
bool RemoveFile(int directory, const std::string& name);

// Takes an exclusive advisory lock without waiting. False when another open
// file holds a lock on the same file, or on failure.
bool TryLockExclusive(int fd);

// True when this process may open the directory and create and remove
// entries in it, as its permissions and its file system (read-only,
// immutable) say; nothing is opened, created or locked.
bool MayCreateIn(int directory);

// Reads through `fd` leave the file's access time as it is, where the
// process may ask for that (it owns the file or may act as its owner);
// otherwise nothing changes. Reports nothing.
void KeepAccessTime(int fd);

// The current time as seconds since 1 January 1970, 00:00 UTC.
int64_t Now();

// Converts seconds since the epoch to local calendar time. False when the
// conversion has no result.
bool LocalTime(int64_t seconds, struct tm* result);

}  // namespace os
