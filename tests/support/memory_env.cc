/*
 * Carries out file-system calls on an in-memory tree of inodes, so a test can inject failures,
 * crashes and other processes' actions. A simulated call first passes through Enter, which lets
 * the fault plan act, and then looks up its descriptor or name, checks it and reads or changes the
 * inode. Descriptors map to shared Open records holding flags, position and lock, while content
 * and entries live in the tree beside their last synced copies. The ByAnother methods change the
 * tree or the list of foreign descriptors without Enter, so they are neither counted nor failed.
 */
#include "memory_env.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "platform/signal_guard.h"

namespace testenv {
namespace {

constexpr int kAccessModes = O_ACCMODE;

bool IsDirectory(const Inode& node) {
  return node.kind == os::FileKind::kDirectory;
}

// Whether a name of a glob(3) pattern holds a character that matches.
bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?[") != std::string_view::npos;
}

// A name of a glob(3) pattern without wildcards, its backslashes taken away.
std::string Unescaped(std::string_view name) {
  std::string plain;
  for (size_t i = 0; i < name.size(); ++i) {
    // A backslash yields the character after it, so "a\*b" becomes "a*b"; one at the very end has
    // nothing to escape and is kept.
    if (name[i] == '\\' && i + 1 < name.size()) ++i;
    plain.push_back(name[i]);
  }
  return plain;
}

// A path that glob(3) gives: the name after the text of the directory.
std::string GlobJoined(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The flags that open(2) keeps of a path-only open; it ignores the rest.
constexpr int kPathFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

// The path is resolved from the root and a final link is followed. A bad path is a mistake in the
// test itself, so it throws instead of giving an errno.
void MemoryEnv::SetDirectoryWritable(const std::string& path, bool writable) {
  os::Result<Place> place = tree_.Resolve(MemoryTree::kRoot, "/", path, true);
  if (!place.ok() || !place->ino || !IsDirectory(tree_.at(*place->ino))) {
    throw std::logic_error("MemoryEnv: no directory " + path);
  }
  tree_.at(*place->ino).writable = writable;
}

void MemoryEnv::AppendByAnother(const std::string& path, std::string_view data) {
  os::Result<Place> place = tree_.Resolve(MemoryTree::kRoot, "/", path, true);
  if (!place.ok() || !place->ino) throw std::logic_error("MemoryEnv: no file " + path);
  Inode& node = tree_.at(*place->ino);
  node.content.append(data);
  node.modified = now_;
}

void MemoryEnv::RewriteByAnother(const std::string& path, std::string_view content) {
  os::Result<Place> place = tree_.Resolve(MemoryTree::kRoot, "/", path, true);
  if (!place.ok() || !place->ino) throw std::logic_error("MemoryEnv: no file " + path);
  Inode& node = tree_.at(*place->ino);
  node.content = std::string(content);
  node.modified = now_;
}

void MemoryEnv::RenameByAnother(const std::string& from, const std::string& to) {
  os::Result<Place> source = tree_.Resolve(MemoryTree::kRoot, "/", from, false);
  os::Result<Place> target = tree_.Resolve(MemoryTree::kRoot, "/", to, false);
  // The target name must be free and in the same directory, since only one entries map is changed
  // below and a moved directory's parent link is left alone.
  if (!source.ok() || !source->ino || !target.ok() || target->ino ||
      source->directory != target->directory) {
    throw std::logic_error("MemoryEnv: cannot rename " + from);
  }
  Inode& directory = tree_.at(source->directory);
  directory.entries.erase(source->name);
  directory.entries[target->name] = *source->ino;
}

void MemoryEnv::OpenByAnother(pid_t pid, const std::string& command, const std::string& path,
                              int flags) {
  os::Result<Place> place = tree_.Resolve(MemoryTree::kRoot, "/", path, true);
  if (!place.ok() || !place->ino) throw std::logic_error("MemoryEnv: no file " + path);
  // Numbers start at 3, above the standard streams, and go past the highest this pid still holds:
  // with 3 and 4 listed the next is 5.
  int fd = 3;
  for (const OpenByOther& open : opened_by_others_) {
    if (open.process.pid == pid && open.fd >= fd) fd = open.fd + 1;
  }
  opened_by_others_.push_back({{pid, command}, fd, *place->ino, flags});
}

void MemoryEnv::EndByAnother(pid_t pid) {
  std::erase_if(opened_by_others_,
                [pid](const OpenByOther& open) { return open.process.pid == pid; });
}

// Callers must come here before they look up a descriptor or inode: the plan's events run inside
// faults_.Enter and may change the tree. The limit pointer is given by calls that move bytes and
// is null for the others.
int MemoryEnv::Enter(Call call, const std::string& path, std::optional<size_t>* limit) {
  Verdict verdict = faults_.Enter(call, path);
  // At the crash point no event has run for this call and nothing has been carried out, so both
  // pictures show the tree from before it.
  if (verdict.crashed_now) {
    crash_now_ = tree_.Picture(View::kNow);
    crash_durable_ = tree_.Picture(View::kDurable);
  }
  if (limit != nullptr) *limit = verdict.limit;
  return verdict.error;
}

const std::string& MemoryEnv::PathOf(int fd) const {
  static const std::string kUnknown = "?";
  auto it = open_.find(fd);
  return it == open_.end() ? kUnknown : it->second->path;
}

// usable is false for calls that also take a path-only descriptor, such as Stat, and true for
// those that need a file really opened, which answer EBADF for O_PATH. The pointer is owned by
// open_ and ends with the last descriptor of the open file.
os::Result<MemoryEnv::Open*> MemoryEnv::Find(int fd, bool usable) {
  auto it = open_.find(fd);
  if (it == open_.end()) return os::Failure{EBADF};
  if (usable && (it->second->flags & O_PATH) != 0) return os::Failure{EBADF};
  return it->second.get();
}

os::Result<Place> MemoryEnv::DirectoryOf(int directory) const {
  // The working directory is the root, so a relative name given with AT_FDCWD resolves from "/".
  if (directory == AT_FDCWD) return Place{MemoryTree::kRoot, ".", MemoryTree::kRoot, "/"};
  auto it = open_.find(directory);
  if (it == open_.end()) return os::Failure{EBADF};
  if (!IsDirectory(tree_.at(it->second->ino))) return os::Failure{ENOTDIR};
  return Place{it->second->ino, ".", it->second->ino, it->second->path};
}

// A missing last name is not an error here: the Place comes back ok without an inode, and the
// caller decides whether that means ENOENT or a free name.
os::Result<Place> MemoryEnv::Lookup(int directory, const std::string& name,
                                    bool follow_last) const {
  os::Result<Place> start = DirectoryOf(directory);
  if (!start.ok()) return start;
  return tree_.Resolve(*start->ino, start->path, name, follow_last);
}

// The last link is not followed, so a fault aimed at a link's name hits calls on that name. When
// the lookup fails the text is joined instead, and with a bad directory descriptor the bare name
// remains, so the call can still be traced.
std::string MemoryEnv::CallPath(int directory, const std::string& name) const {
  os::Result<Place> place = Lookup(directory, name, /*follow_last=*/false);
  if (place.ok()) return place->path;
  os::Result<Place> start = DirectoryOf(directory);
  return start.ok() ? JoinedPath(start->path, name) : name;
}

bool MemoryEnv::Readable(const Open& open) const {
  // The access mode is a small number, not a set of bits, and O_RDONLY is 0 on Linux, so it is
  // masked out and compared whole.
  const int mode = open.flags & kAccessModes;
  return (open.flags & O_PATH) == 0 && (mode == O_RDONLY || mode == O_RDWR);
}

bool MemoryEnv::Writable(const Open& open) const {
  const int mode = open.flags & kAccessModes;
  return (open.flags & O_PATH) == 0 && (mode == O_WRONLY || mode == O_RDWR);
}

bool MemoryEnv::IsFifo(const Open& open) const {
  return tree_.at(open.ino).kind == os::FileKind::kOther;
}

// The offset must not be negative. A gap past the end is filled with zeros: 2 bytes at offset 5 of
// a 3-byte file make it 7 long, with bytes 3 and 4 zero.
void MemoryEnv::Store(Inode& node, int64_t offset, const char* data, size_t count) {
  const size_t at = static_cast<size_t>(offset);
  if (node.content.size() < at + count) node.content.resize(at + count, '\0');
  node.content.replace(at, count, data, count);
  node.modified = now_;
}

// ---- Names ----

os::Result<int> MemoryEnv::OpenAt(int directory, const std::string& name, int flags, mode_t mode) {
  if (int error = Enter(Call::kOpen, CallPath(directory, name)); error != 0) {
    return os::Failure{error};
  }
  // This drops O_CREAT and O_TRUNC among others, so a path-only open neither makes nor empties a
  // file.
  if ((flags & O_PATH) != 0) flags &= kPathFlags;
  const bool create = (flags & O_CREAT) != 0;
  const bool exclusive = create && (flags & O_EXCL) != 0;
  // O_EXCL must not follow a final link either: even a dangling one counts as an existing name and
  // gives EEXIST.
  const bool no_follow = (flags & O_NOFOLLOW) != 0 || exclusive;
  if (create && !name.empty() && name.back() == '/') {
    // A name that ends in a slash is never made: the directories on the
    // way must be there, then it is refused as a directory.
    const size_t end = name.find_last_not_of('/');
    if (end != std::string::npos) {
      os::Result<Place> up = Lookup(directory, name.substr(0, end + 1), /*follow_last=*/false);
      if (!up.ok()) return os::Failure{up.error()};
    }
    return os::Failure{EISDIR};
  }
  os::Result<Place> place = Lookup(directory, name, !no_follow);
  if (!place.ok()) return os::Failure{place.error()};
  Ino ino;
  if (place->ino) {
    if (exclusive) return os::Failure{EEXIST};
    ino = *place->ino;
    Inode& node = tree_.at(ino);
    // A link left unfollowed can be opened only with O_PATH, which gives ReadLink its descriptor.
    if (node.kind == os::FileKind::kSymlink && (flags & O_PATH) == 0) return os::Failure{ELOOP};
    if ((flags & O_DIRECTORY) != 0 && !IsDirectory(node)) return os::Failure{ENOTDIR};
    const int access = flags & kAccessModes;
    if ((flags & O_PATH) == 0 && IsDirectory(node) && (access != O_RDONLY || create)) {
      return os::Failure{EISDIR};
    }
    // kOther plays the part of a FIFO: a non-blocking open for writing fails unless some open file
    // of this object can read.
    if (node.kind == os::FileKind::kOther && access == O_WRONLY && (flags & O_NONBLOCK) != 0) {
      bool reader = false;
      for (const auto& [other_fd, other] : open_) {
        reader = reader || (other->ino == ino && Readable(*other));
      }
      if (!reader) return os::Failure{ENXIO};
    }
    // As on Linux, O_TRUNC empties a regular file even when it is opened
    // only for reading.
    if ((flags & O_TRUNC) != 0 && node.kind == os::FileKind::kRegular) {
      node.content.clear();
      node.modified = now_;
    }
  } else {
    if (!create) return os::Failure{ENOENT};
    if (place->name == "." || place->name == "..") return os::Failure{EISDIR};
    Inode& parent = tree_.at(place->directory);
    if (!parent.writable) return os::Failure{EACCES};
    ino = tree_.NewInode(os::FileKind::kRegular, user_, mode & 07777);
    tree_.at(ino).modified = now_;
    parent.entries[place->name] = ino;
    parent.modified = now_;
  }
  // The counter goes up without reusing closed numbers, unlike the kernel's lowest free one, so a
  // stale descriptor gives EBADF instead of reaching another file.
  const int fd = next_fd_++;
  open_[fd] = std::make_shared<Open>(Open{ino, flags, 0, false, place->path});
  return fd;
}

// A descriptor that is not open gives EBADF even when a fault was injected. Erasing drops one
// share of the Open record, so position and lock last until the final duplicate is closed.
os::Status MemoryEnv::Close(int fd) {
  const std::string path = PathOf(fd);
  int error = Enter(Call::kClose, path);
  // The descriptor is released even when the close fails.
  if (open_.erase(fd) == 0) return os::Failure{EBADF};
  if (error != 0) return os::Failure{error};
  return os::Status();
}

os::Result<int> MemoryEnv::Duplicate(int fd) {
  if (int error = Enter(Call::kDuplicate, PathOf(fd)); error != 0) return os::Failure{error};
  os::Result<Open*> open = Find(fd, /*usable=*/false);
  if (!open.ok()) return os::Failure{open.error()};
  const int copy = next_fd_++;
  open_[copy] = open_.at(fd);  // the same open file: its position and its lock
  return copy;
}

os::Result<os::FileInfo> MemoryEnv::Stat(int fd) {
  if (int error = Enter(Call::kStat, PathOf(fd)); error != 0) return os::Failure{error};
  os::Result<Open*> open = Find(fd, /*usable=*/false);
  if (!open.ok()) return os::Failure{open.error()};
  return InfoOf((*open)->ino);
}

os::Result<os::FileOrigin> MemoryEnv::Origin(int fd) {
  if (int error = Enter(Call::kOrigin, PathOf(fd)); error != 0) return os::Failure{error};
  os::Result<Open*> open = Find(fd, /*usable=*/false);
  if (!open.ok()) return os::Failure{open.error()};
  const Inode& node = tree_.at((*open)->ino);
  os::FileOrigin origin;
  origin.inode = (*open)->ino;
  origin.has_birth = true;
  origin.birth_seconds = node.birth;
  // The generation comes from an ioctl, which a path descriptor refuses.
  origin.has_generation = Find(fd, /*usable=*/true).ok();
  origin.generation = origin.has_generation ? GenerationOf(node.birth) : 0;
  return origin;
}

os::FileInfo MemoryEnv::InfoOf(Ino ino) const {
  const Inode& node = tree_.at(ino);
  os::FileInfo info;
  info.id = os::FileIdentity{device_, ino};
  info.kind = node.kind;
  info.size = node.kind == os::FileKind::kSymlink ? static_cast<int64_t>(node.target.size())
                                                  : static_cast<int64_t>(node.content.size());
  info.links = tree_.Links(ino);
  info.owner = node.owner;
  info.group = node.group;
  info.permissions = node.permissions;
  info.block_size = block_size_;
  info.modified = node.modified;
  return info;
}

os::Result<std::vector<std::string>> MemoryEnv::ListDirectory(int directory) {
  if (int error = Enter(Call::kListDirectory, CallPath(directory, ".")); error != 0) {
    return os::Failure{error};
  }
  os::Result<Place> place = DirectoryOf(directory);
  if (!place.ok()) return os::Failure{place.error()};
  std::vector<std::string> names;
  for (const auto& [name, ino] : tree_.at(*place->ino).entries) names.push_back(name);
  return names;
}

os::Result<std::vector<std::string>> MemoryEnv::Glob(const std::string& pattern) {
  if (int error = Enter(Call::kGlob, pattern); error != 0) return os::Failure{error};
  if (pattern.size() >= PATH_MAX) return os::Failure{ENAMETOOLONG};
  std::vector<std::string> found;
  if (pattern.empty() || pattern.find('\0') != std::string::npos) return found;
  // The paths matched so far, as text: a directory's, then its entries'.
  found.push_back(pattern[0] == '/' ? "/" : "");
  std::vector<std::string> names;
  // Runs of slashes yield no empty names: "a//b" splits into "a" and "b". After the last name at
  // becomes size + 1, which ends the loop.
  for (size_t at = 0; at <= pattern.size();) {
    size_t slash = std::min(pattern.find('/', at), pattern.size());
    if (slash > at) names.push_back(pattern.substr(at, slash - at));
    at = slash + 1;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    std::vector<std::string> next;
    for (const std::string& directory : found) {
      if (!HasWildcard(names[i])) {
        std::string path = GlobJoined(directory, Unescaped(names[i]));
        // A name on the way is looked at with the next one; the last must exist.
        if (!last) {
          next.push_back(path);
        } else if (os::Result<Place> place = tree_.Resolve(MemoryTree::kRoot, "/", path, false);
                   place.ok() && place->ino) {
          next.push_back(path);
        }
        continue;
      }
      // A final link is followed, so a linked directory is searched; a path that is missing or no
      // directory simply contributes nothing.
      os::Result<Place> place =
          tree_.Resolve(MemoryTree::kRoot, "/", directory.empty() ? "." : directory, true);
      if (!place.ok() || !place->ino || !IsDirectory(tree_.at(*place->ino))) continue;
      std::vector<std::string> entries = {".", ".."};
      for (const auto& [name, ino] : tree_.at(*place->ino).entries) entries.push_back(name);
      for (const std::string& name : entries) {
        // FNM_PERIOD makes a leading dot match only a literal dot, so "*" skips "." and ".." while
        // ".*" finds them.
        if (::fnmatch(names[i].c_str(), name.c_str(), FNM_PERIOD) == 0) {
          next.push_back(GlobJoined(directory, name));
        }
      }
    }
    found = std::move(next);
  }
  // The result comes in the reverse of the order found, so a caller that needs sorted paths must
  // sort them itself.
  std::reverse(found.begin(), found.end());
  return found;
}

os::Result<os::FileInfo> MemoryEnv::StatAt(int directory, const std::string& name) {
  if (int error = Enter(Call::kStatAt, CallPath(directory, name)); error != 0) {
    return os::Failure{error};
  }
  os::Result<Place> place = Lookup(directory, name, /*follow_last=*/false);
  if (!place.ok()) return os::Failure{place.error()};
  if (!place->ino) return os::Failure{ENOENT};
  return InfoOf(*place->ino);
}

os::Result<std::string> MemoryEnv::ReadLink(int link) {
  if (int error = Enter(Call::kReadLink, PathOf(link)); error != 0) return os::Failure{error};
  // The link was opened with O_PATH, so it must be looked up without asking for a usable
  // descriptor.
  os::Result<Open*> open = Find(link, /*usable=*/false);
  if (!open.ok()) return os::Failure{open.error()};
  const Inode& node = tree_.at((*open)->ino);
  // readlinkat(2) with an empty name on anything else finds no link.
  if (node.kind != os::FileKind::kSymlink) return os::Failure{ENOENT};
  return node.target;
}

os::Status MemoryEnv::RenameNoReplace(int directory, const std::string& from,
                                      const std::string& to) {
  if (int error = Enter(Call::kRename, CallPath(directory, from)); error != 0) {
    return os::Failure{error};
  }
  os::Result<Place> source = Lookup(directory, from, /*follow_last=*/false);
  os::Result<Place> target = Lookup(directory, to, /*follow_last=*/false);
  if (!source.ok()) return source.status();
  if (!target.ok()) return target.status();
  if (!source->ino) return os::Failure{ENOENT};
  // A taken target name, including the source's own name, gives EEXIST before anything is changed.
  if (target->ino) return os::Failure{EEXIST};
  Inode& from_directory = tree_.at(source->directory);
  Inode& to_directory = tree_.at(target->directory);
  if (!from_directory.writable || !to_directory.writable) return os::Failure{EACCES};
  from_directory.entries.erase(source->name);
  to_directory.entries[target->name] = *source->ino;
  Inode& moved = tree_.at(*source->ino);
  // The back link of a moved directory must follow its entry, or it would still name the old
  // parent.
  if (IsDirectory(moved)) moved.parent = target->directory;
  return os::Status();
}

os::Status MemoryEnv::Unlink(int directory, const std::string& name) {
  if (int error = Enter(Call::kUnlink, CallPath(directory, name)); error != 0) {
    return os::Failure{error};
  }
  os::Result<Place> place = Lookup(directory, name, /*follow_last=*/false);
  if (!place.ok()) return place.status();
  if (!place->ino) return os::Failure{ENOENT};
  if (IsDirectory(tree_.at(*place->ino))) return os::Failure{EISDIR};
  Inode& parent = tree_.at(place->directory);
  if (!parent.writable) return os::Failure{EACCES};
  // Only the name goes. The inode stays in the tree, so descriptors already open on it keep
  // working, as on POSIX systems.
  parent.entries.erase(place->name);
  return os::Status();
}

os::Status MemoryEnv::MayCreateIn(int directory) {
  if (int error = Enter(Call::kMayCreate, PathOf(directory)); error != 0) {
    return os::Failure{error};
  }
  os::Result<Place> place = DirectoryOf(directory);
  if (!place.ok()) return place.status();
  return tree_.at(*place->ino).writable ? os::Status() : os::Status(os::Failure{EACCES});
}

// ---- Data ----

os::Result<size_t> MemoryEnv::Read(int fd, void* buffer, size_t count) {
  std::optional<size_t> limit;
  if (int error = Enter(Call::kRead, PathOf(fd), &limit); error != 0) return os::Failure{error};
  // A stop request shows up as an interrupted read, after the call was counted and before data or
  // position is touched. An injected error takes precedence.
  if (os::StopRequested()) return os::Failure{EINTR};
  os::Result<Open*> found = Find(fd, /*usable=*/true);
  if (!found.ok()) return os::Failure{found.error()};
  Open& open = **found;
  // A limit can only shorten: count 100 with limit 10 asks for 10, with limit 200 still for 100.
  os::Result<size_t> n =
      ReadAtOffset(open, buffer, std::min(count, limit.value_or(count)), open.position);
  if (n.ok()) open.position += static_cast<int64_t>(*n);
  return n;
}

os::Result<size_t> MemoryEnv::ReadAt(int fd, void* buffer, size_t count, int64_t offset) {
  std::optional<size_t> limit;
  if (int error = Enter(Call::kReadAt, PathOf(fd), &limit); error != 0) {
    return os::Failure{error};
  }
  if (os::StopRequested()) return os::Failure{EINTR};
  if (offset < 0) return os::Failure{EINVAL};
  os::Result<Open*> found = Find(fd, /*usable=*/true);
  if (!found.ok()) return os::Failure{found.error()};
  if (IsFifo(**found)) return os::Failure{ESPIPE};
  return ReadAtOffset(**found, buffer, std::min(count, limit.value_or(count)), offset);
}

// The offset must not be negative, which ReadAt checks and a stored position satisfies. At or past
// the end the result is 0 bytes, not an error; 8 bytes asked at 7 of 10 give 3.
os::Result<size_t> MemoryEnv::ReadAtOffset(const Open& open, void* buffer, size_t count,
                                           int64_t offset) const {
  if (!Readable(open)) return os::Failure{EBADF};
  const Inode& node = tree_.at(open.ino);
  if (IsDirectory(node)) return os::Failure{EISDIR};
  const size_t at = static_cast<size_t>(offset);
  if (at >= node.content.size()) return size_t{0};
  const size_t n = std::min(count, node.content.size() - at);
  std::memcpy(buffer, node.content.data() + at, n);
  return n;
}

os::Result<size_t> MemoryEnv::Write(int fd, const void* data, size_t count) {
  std::optional<size_t> limit;
  if (int error = Enter(Call::kWrite, PathOf(fd), &limit); error != 0) return os::Failure{error};
  os::Result<Open*> found = Find(fd, /*usable=*/true);
  if (!found.ok()) return os::Failure{found.error()};
  Open& open = **found;
  if (!Writable(open)) return os::Failure{EBADF};
  Inode& node = tree_.at(open.ino);
  // The end is looked up for each write, so data appended by another process is not overwritten.
  if ((open.flags & O_APPEND) != 0) open.position = static_cast<int64_t>(node.content.size());
  const size_t n = std::min(count, limit.value_or(count));
  Store(node, open.position, static_cast<const char*>(data), n);
  open.position += static_cast<int64_t>(n);
  return n;
}

os::Result<size_t> MemoryEnv::WriteAt(int fd, const void* data, size_t count, int64_t offset) {
  std::optional<size_t> limit;
  if (int error = Enter(Call::kWriteAt, PathOf(fd), &limit); error != 0) {
    return os::Failure{error};
  }
  if (offset < 0) return os::Failure{EINVAL};
  os::Result<Open*> found = Find(fd, /*usable=*/true);
  if (!found.ok()) return os::Failure{found.error()};
  Open& open = **found;
  if (IsFifo(open)) return os::Failure{ESPIPE};
  if (!Writable(open)) return os::Failure{EBADF};
  Inode& node = tree_.at(open.ino);
  // As on Linux, a positioned write to a file in append mode appends.
  if ((open.flags & O_APPEND) != 0) offset = static_cast<int64_t>(node.content.size());
  const size_t n = std::min(count, limit.value_or(count));
  Store(node, offset, static_cast<const char*>(data), n);
  return n;
}

os::Result<size_t> MemoryEnv::CopyRange(int from, int64_t from_offset, int to, int64_t to_offset,
                                        size_t count) {
  std::optional<size_t> limit;
  if (int error = Enter(Call::kCopyRange, PathOf(to), &limit); error != 0) {
    return os::Failure{error};
  }
  os::Result<Open*> in = Find(from, /*usable=*/true);
  os::Result<Open*> out = Find(to, /*usable=*/true);
  if (!in.ok() || !out.ok()) return os::Failure{EBADF};
  // As the kernel checks: the kinds of the files first, then the modes.
  const os::FileKind in_kind = tree_.at((*in)->ino).kind;
  const os::FileKind out_kind = tree_.at((*out)->ino).kind;
  if (in_kind == os::FileKind::kDirectory || out_kind == os::FileKind::kDirectory) {
    return os::Failure{EISDIR};
  }
  if (in_kind != os::FileKind::kRegular || out_kind != os::FileKind::kRegular) {
    return os::Failure{EINVAL};
  }
  if (!Readable(**in) || !Writable(**out) || ((*out)->flags & O_APPEND) != 0) {
    return os::Failure{EBADF};
  }
  if (!copy_supported_) return os::Failure{EXDEV};
  const Inode& source = tree_.at((*in)->ino);
  Inode& target = tree_.at((*out)->ino);
  // kAtPosition selects the target's own position, which then advances by the bytes copied; an
  // explicit offset leaves it where it was.
  const bool at_position = to_offset == os::kAtPosition;
  const int64_t write_at = at_position ? (*out)->position : to_offset;
  if (from_offset < 0 || write_at < 0) return os::Failure{EINVAL};
  const size_t at = static_cast<size_t>(from_offset);
  if (at >= source.content.size()) return size_t{0};
  const size_t n = std::min({count, limit.value_or(count), source.content.size() - at});
  // Two ranges overlap when each starts before the other ends. With n 10, from 0 to 5 is refused
  // (0 < 15 and 5 < 10), while 0 to 10 only touches and is allowed.
  if ((*in)->ino == (*out)->ino && from_offset < write_at + static_cast<int64_t>(n) &&
      write_at < from_offset + static_cast<int64_t>(n)) {
    return os::Failure{EINVAL};  // overlapping ranges of one file
  }
  // The bytes are copied out first because source and target may be the same inode, whose string
  // Store may resize.
  const std::string bytes = source.content.substr(at, n);
  Store(target, write_at, bytes.data(), n);
  if (at_position) (*out)->position += static_cast<int64_t>(n);
  return n;
}

os::Result<int64_t> MemoryEnv::Position(int fd) {
  if (int error = Enter(Call::kPosition, PathOf(fd)); error != 0) return os::Failure{error};
  os::Result<Open*> open = Find(fd, /*usable=*/true);
  if (!open.ok()) return os::Failure{open.error()};
  if (IsFifo(**open)) return os::Failure{ESPIPE};
  return (*open)->position;
}

// ---- Durability and space ----

os::Status MemoryEnv::SyncData(int fd) {
  if (int error = Enter(Call::kSyncData, PathOf(fd)); error != 0) return os::Failure{error};
  os::Result<Open*> open = Find(fd, /*usable=*/true);
  if (!open.ok()) return open.status();
  if (IsFifo(**open)) return os::Failure{EINVAL};
  Inode& node = tree_.at((*open)->ino);
  if (IsDirectory(node)) {
    node.synced_entries = node.entries;
  } else {
    node.synced_content = node.content;
  }
  return os::Status();
}

os::Status MemoryEnv::Sync(int fd) {
  if (int error = Enter(Call::kSync, PathOf(fd)); error != 0) return os::Failure{error};
  os::Result<Open*> open = Find(fd, /*usable=*/true);
  if (!open.ok()) return open.status();
  if (IsFifo(**open)) return os::Failure{EINVAL};
  Inode& node = tree_.at((*open)->ino);
  if (IsDirectory(node)) {
    node.synced_entries = node.entries;
  } else {
    node.synced_content = node.content;
  }
  node.synced_permissions = node.permissions;
  return os::Status();
}

void MemoryEnv::StartWriteBack(int fd) {
  // Counted and traced, but nothing is marked synced, so callers cannot rely on it for durability.
  // The verdict is dropped because the method has no result.
  static_cast<void>(Enter(Call::kStartWriteBack, PathOf(fd)));
}

os::Status MemoryEnv::Reserve(int fd, int64_t length) {
  if (int error = Enter(Call::kReserve, PathOf(fd)); error != 0) return os::Failure{error};
  if (length <= 0) return os::Status();  // nothing to ask for, as in the POSIX Env
  os::Result<Open*> open = Find(fd, /*usable=*/true);
  if (!open.ok()) return open.status();
  if (!Writable(**open)) return os::Failure{EBADF};
  if (IsFifo(**open)) return os::Failure{ESPIPE};
  if (!reserve_supported_) return os::Failure{EOPNOTSUPP};
  return os::Status();
}

os::Status MemoryEnv::CollapseRange(int fd, int64_t offset, int64_t length) {
  if (int error = Enter(Call::kCollapse, PathOf(fd)); error != 0) return os::Failure{error};
  os::Result<Open*> open = Find(fd, /*usable=*/true);
  if (!open.ok()) return open.status();
  // fallocate(2) refuses a negative offset or an empty range before it
  // looks at the descriptor's mode or asks the file system.
  if (offset < 0 || length <= 0) return os::Failure{EINVAL};
  if (!Writable(**open)) return os::Failure{EBADF};
  if (IsFifo(**open)) return os::Failure{ESPIPE};
  if (!collapse_supported_) return os::Failure{EOPNOTSUPP};
  Inode& node = tree_.at((*open)->ino);
  const int64_t size = static_cast<int64_t>(node.content.size());
  // Both ends must fall on block boundaries and some data must remain after the range. With blocks
  // of 4096 and a size of 12288, collapsing 0 to 4096 leaves 8192, while a range reaching 12288 is
  // refused.
  if (offset % block_size_ != 0 || length % block_size_ != 0 || offset + length >= size) {
    return os::Failure{EINVAL};
  }
  node.content.erase(static_cast<size_t>(offset), static_cast<size_t>(length));
  node.modified = now_;
  return os::Status();
}

// The probe goes through CollapseRange, so it is counted and traced, and an injected error can
// change the answer. With blocks larger than one byte, a writable regular file passes the earlier
// checks and then fails on alignment, its content untouched.
bool MemoryEnv::CanCollapse(int fd) {
  // The kernel's probe: a range of no whole block, refused with EINVAL
  // where the file system collapses at all.
  return CollapseRange(fd, 1, 1).error() == EINVAL;
}

os::Status MemoryEnv::Truncate(int fd, int64_t length) {
  if (int error = Enter(Call::kTruncate, PathOf(fd)); error != 0) return os::Failure{error};
  if (length < 0) return os::Failure{EINVAL};
  os::Result<Open*> open = Find(fd, /*usable=*/true);
  if (!open.ok()) return open.status();
  Inode& node = tree_.at((*open)->ino);
  // As with ftruncate(2), a descriptor not open for writing gives EINVAL here, not EBADF.
  if (!Writable(**open) || node.kind != os::FileKind::kRegular) return os::Failure{EINVAL};
  // Growing fills the new part with zeros. Open positions are not moved, so a later write may
  // leave a gap that Store fills.
  node.content.resize(static_cast<size_t>(length), '\0');
  node.modified = now_;
  return os::Status();
}

// ---- The state of a file or descriptor ----

os::Status MemoryEnv::SetMode(int fd, mode_t mode) {
  if (int error = Enter(Call::kSetMode, PathOf(fd)); error != 0) return os::Failure{error};
  os::Result<Open*> open = Find(fd, /*usable=*/true);
  if (!open.ok()) return open.status();
  tree_.at((*open)->ino).permissions = mode & 07777;
  return os::Status();
}

os::Status MemoryEnv::SetOwner(int fd, uid_t owner, gid_t group) {
  if (int error = Enter(Call::kSetOwner, PathOf(fd)); error != 0) return os::Failure{error};
  os::Result<Open*> open = Find(fd, /*usable=*/true);
  if (!open.ok()) return open.status();
  Inode& node = tree_.at((*open)->ino);
  // -1 leaves one as it is; only root gives a file away.
  const bool same_owner = owner == static_cast<uid_t>(-1) || owner == node.owner;
  const bool same_group = group == static_cast<gid_t>(-1) || group == node.group;
  // Any user but root must own the file and ask for no real change. User 1000 may set its file's
  // present group again, but another group gives EPERM.
  if (user_ != 0 && !(same_owner && same_group && node.owner == user_)) {
    return os::Failure{EPERM};
  }
  if (owner != static_cast<uid_t>(-1)) node.owner = owner;
  if (group != static_cast<gid_t>(-1)) node.group = group;
  return os::Status();
}

// The lock belongs to the open file, not the descriptor. Locking again through the same one or a
// duplicate succeeds, while a second OpenAt of the inode gets EWOULDBLOCK at once, without
// waiting. Closing the last duplicate frees it.
os::Status MemoryEnv::TryLockExclusive(int fd) {
  if (int error = Enter(Call::kLock, PathOf(fd)); error != 0) return os::Failure{error};
  os::Result<Open*> found = Find(fd, /*usable=*/true);
  if (!found.ok()) return found.status();
  Open& open = **found;
  // Another open file's lock; a duplicate's is this one's own.
  for (const auto& [other_fd, other] : open_) {
    if (other.get() != &open && other->ino == open.ino && other->locked) {
      return os::Failure{EWOULDBLOCK};
    }
  }
  open.locked = true;
  return os::Status();
}

void MemoryEnv::SetBlocking(int fd) {
  static_cast<void>(Enter(Call::kSetBlocking, PathOf(fd)));
}

void MemoryEnv::KeepAccessTime(int fd) {
  static_cast<void>(Enter(Call::kKeepAccessTime, PathOf(fd)));
}

// ---- The processes and the clock ----

os::Result<os::DescriptorsByFile> MemoryEnv::FilesOpenByOthers() {
  if (int error = Enter(Call::kFilesOpenByOthers, "/proc"); error != 0) return os::Failure{error};
  os::DescriptorsByFile files;
  for (const OpenByOther& open : opened_by_others_) {
    if (tree_.at(open.ino).kind != os::FileKind::kRegular) continue;
    files[InfoOf(open.ino).id].push_back({open.process.pid, open.fd});
  }
  return files;
}

std::vector<os::ProcessName> MemoryEnv::WritersWithoutAppend(
    const os::FileIdentity& file, const std::vector<os::OtherDescriptor>& descriptors) {
  std::vector<os::ProcessName> writers;
  // A failure here is an entry that cannot be read: nothing is seen.
  if (Enter(Call::kWritersWithoutAppend, "/proc") != 0) return writers;
  for (const os::OtherDescriptor& descriptor : descriptors) {
    // The pid, number and file identity must all agree: the descriptor may have been closed or its
    // number given to another file since the list was made.
    for (const OpenByOther& open : opened_by_others_) {
      if (open.process.pid == descriptor.pid && open.fd == descriptor.fd &&
          InfoOf(open.ino).id == file && os::WritesAtOwnPosition(open.flags)) {
        os::AddWriter(writers, open.process);
      }
    }
  }
  return writers;
}

void MemoryEnv::RandomBytes(void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  // The bytes come from a counter, so the same sequence of calls gives the same bytes. Each is 37
  // above the last, modulo 256, and since 37 is odd a value returns only after 256 bytes.
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(++random_ * 37);
}

std::optional<std::string> MemoryEnv::UserName(uid_t user) {
  auto found = user_names_.find(user);
  if (found == user_names_.end()) return std::nullopt;
  return found->second;
}

// Local time is UTC here, so results do not depend on the machine's time zone: 0 gives 1 January
// 1970, 00:00:00. The result is false when the year does not fit in struct tm.
bool MemoryEnv::LocalTime(int64_t seconds, struct tm* result) {
  time_t t = static_cast<time_t>(seconds);
  return ::gmtime_r(&t, result) != nullptr;
}

}  // namespace testenv
