// MemoryTree: files, directories and symbolic links in memory, each with its
// state now and its state as of its last sync, for MemoryEnv. A file's
// synced state is its content (with its length) as of its last fsync or
// fdatasync, and its permission bits as of its last fsync; a directory's is
// its entries as of its last fsync. What the tree holds now is what a
// killed process leaves; what it held when last synced is what a disk holds
// after a power loss (Image(View::kDurable)). Everything built by the Add
// calls counts as synced long ago.
//
// Paths are absolute ("/var/log/a.log"); the root "/" is also the current
// directory. Inodes are never freed, so a file that lost its last name
// stays readable through its descriptors and through the synced entries
// that still name it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_info.h"
#include "platform/status.h"

namespace testenv {

using Ino = ino_t;

struct Inode {
  os::FileKind kind = os::FileKind::kRegular;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t permissions = 0644;
  mode_t synced_permissions = 0644;
  int64_t modified = 0;
  // Regular files: the bytes now and as of the last sync.
  std::string content;
  std::string synced_content;
  // Directories: the entries now and as of the last sync, and the parent.
  std::map<std::string, Ino> entries;
  std::map<std::string, Ino> synced_entries;
  Ino parent = 0;
  bool writable = true;  // a directory that lets entries be made and removed
  // Symbolic links: the text.
  std::string target;
  // When the inode was made, a number that no other inode of the tree
  // has: the file's birth time, and (through GenerationOf) its generation,
  // so that a file is told apart from another that gets its number.
  int64_t birth = 0;
};

// The inode generation of a file born at `birth`.
uint32_t GenerationOf(int64_t birth);

enum class View {
  kNow,      // what the files hold now: what a killed process leaves
  kDurable,  // what was synced: what a disk holds after a power loss
};

// A picture of the whole tree in one view, by path.
struct Image {
  std::map<std::string, std::string> files;   // regular files: content
  std::map<std::string, mode_t> permissions;  // regular files: permission bits
  std::map<std::string, std::string> links;   // symbolic links: text
  std::set<std::string> directories;
  // Regular files: their inode, which Load gives them again, so that a
  // file is the same file (inode, birth and generation) after a crash.
  // Not compared.
  std::map<std::string, Ino> inodes;
  std::map<std::string, int64_t> births;

  // The content of the regular file at `path`; none when there is none.
  std::optional<std::string> File(const std::string& path) const;
  bool operator==(const Image& other) const {
    return files == other.files && permissions == other.permissions && links == other.links &&
           directories == other.directories;
  }
};

// Where a name leads: the directory that holds the entry and the entry's
// name in it ("." or ".." for those), the inode it names (none when the
// entry is missing) and that inode's path.
struct Place {
  Ino directory = 0;
  std::string name;
  std::optional<Ino> ino;
  std::string path;
};

class MemoryTree {
 public:
  static constexpr Ino kRoot = 1;

  MemoryTree();

  // ---- Building (all synced) ----
  Ino AddDirectory(const std::string& path, uid_t owner = 0);
  Ino AddFile(const std::string& path, std::string_view content, uid_t owner = 0,
              mode_t permissions = 0644);
  Ino AddSymlink(const std::string& path, const std::string& target, uid_t owner = 0);
  Ino AddSpecial(const std::string& path, uid_t owner = 0);  // a FIFO, say
  void AddHardLink(const std::string& existing, const std::string& path);
  // Adds every directory, file and link of `image` (all synced).
  void Load(const Image& image);
  // Makes the entry at `path` as if made since the last sync of its
  // directory, its content as if written since the file's last sync: a
  // power loss takes both.
  void Unsync(const std::string& path);

  // ---- Resolution ----
  // Resolves `name` from the directory `start` (whose path is `start_path`)
  // as the kernel does: names before the last must be directories or links
  // to them; a link as the last name is followed when `follow_last`. Fails
  // with ENOENT, ENOTDIR or ELOOP (more than 40 links).
  os::Result<Place> Resolve(Ino start, const std::string& start_path, const std::string& name,
                            bool follow_last) const;

  // ---- Inodes ----
  Inode& at(Ino ino) { return inodes_.at(ino); }
  const Inode& at(Ino ino) const { return inodes_.at(ino); }
  Ino NewInode(os::FileKind kind, uid_t owner, mode_t permissions);
  // The number of entries now that name `ino` (2 for a directory).
  uint64_t Links(Ino ino) const;

  // ---- Pictures ----
  Image Picture(View view) const;

 private:
  Ino Add(const std::string& path, Inode inode, Ino as = 0);
  void PictureOf(Ino directory, const std::string& path, View view, Image* image) const;

  std::map<Ino, Inode> inodes_;
  Ino next_ = kRoot;
  int64_t births_ = 0;  // the last birth given
};

// "/a/b" for `name` in the directory `directory_path`.
std::string JoinedPath(const std::string& directory_path, const std::string& name);

}  // namespace testenv
