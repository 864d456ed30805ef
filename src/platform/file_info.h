// What the operating-system layer tells about a file (from fstat or
// fstatat): which file it is, its kind, size, names, owner and mode.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace os {

// Device and inode: what makes a file the same file under any name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class FileKind : uint8_t { kRegular, kDirectory, kSymlink, kOther };

struct FileInfo {
  FileIdentity id;
  FileKind kind = FileKind::kOther;
  int64_t size = 0;
  uint64_t links = 0;         // the number of names (hard links)
  uid_t owner = 0;            // the owner's user id
  mode_t permissions = 0;     // the permission bits (07777 of st_mode)
  int64_t block_size = 4096;  // the preferred I/O block of its file system
  int64_t modified = 0;       // last modification, seconds since the epoch

  bool regular() const { return kind == FileKind::kRegular; }
  bool directory() const { return kind == FileKind::kDirectory; }
  bool symlink() const { return kind == FileKind::kSymlink; }
};

}  // namespace os
