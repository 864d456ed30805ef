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

// What still tells a file apart after the machine restarts and its file
// system is mounted again, where the device number may have changed (disks
// found in another order, device-mapper minors, anonymous devices of
// subvolumes and overlays): the inode number, and what tells the file
// apart from a later one that gets the same number, each where the file
// system keeps it: the birth time and the inode generation.
struct FileOrigin {
  uint64_t inode = 0;
  bool has_birth = false;
  int64_t birth_seconds = 0;
  uint32_t birth_nanoseconds = 0;
  bool has_generation = false;
  uint32_t generation = 0;
  bool operator==(const FileOrigin&) const = default;
};

// Whether the file that has `now` may be the one that had `then`: the same
// inode number, and the same birth time and generation wherever both know
// one. The device is not compared: the caller compares the devices that
// the file and its directory have now.
inline bool SameOrigin(const FileOrigin& then, const FileOrigin& now) {
  if (then.inode != now.inode) return false;
  if (then.has_birth && now.has_birth &&
      (then.birth_seconds != now.birth_seconds ||
       then.birth_nanoseconds != now.birth_nanoseconds)) {
    return false;
  }
  return !(then.has_generation && now.has_generation && then.generation != now.generation);
}

enum class FileKind : uint8_t { kRegular, kDirectory, kSymlink, kOther };

struct FileInfo {
  FileIdentity id;
  FileKind kind = FileKind::kOther;
  int64_t size = 0;
  uint64_t links = 0;         // the number of names (hard links)
  uid_t owner = 0;            // the owner's user id
  gid_t group = 0;            // the group's id
  mode_t permissions = 0;     // the permission bits (07777 of st_mode)
  int64_t block_size = 4096;  // the preferred I/O block of its file system
  int64_t modified = 0;       // last modification, seconds since the epoch

  bool regular() const { return kind == FileKind::kRegular; }
  bool directory() const { return kind == FileKind::kDirectory; }
  bool symlink() const { return kind == FileKind::kSymlink; }
};

}  // namespace os
