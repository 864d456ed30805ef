/*
 * Holds a file system in memory as a table of numbered inodes, where contents, permissions and
 * directory entries exist twice: as they are now and as last synced. Functions that take a path go
 * through Resolve, which walks the entries and returns the containing directory, the last name and
 * the inode found there, if there is one. Adding writes an entry to both versions at once, so what
 * a test sets up already counts as synced. Picture flattens one version into an Image keyed by
 * path, and Load adds the contents of such an Image to a tree. Misuse during set-up throws
 * std::logic_error, while Resolve reports errno values.
 */
#include "memory_tree.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <stdexcept>

namespace testenv {
namespace {

// Following the 41st link in one lookup gives ELOOP, which ends the walk when links form a cycle.
constexpr int kMaxLinks = 40;

// The names of a path; a trailing '/' adds "." (the path names a directory).
std::deque<std::string> NamesOf(const std::string& path) {
  std::deque<std::string> names;
  size_t at = 0;
  while (at < path.size()) {
    size_t slash = path.find('/', at);
    size_t end = slash == std::string::npos ? path.size() : slash;
    // Repeated slashes yield no empty names: "/a//b/" gives a, b and ".", while "/" gives none.
    if (end > at) names.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  if (!names.empty() && path.back() == '/') names.push_back(".");
  return names;
}

std::string ParentPath(const std::string& path) {
  size_t slash = path.rfind('/');
  // The root is its own parent here, so ".." at the top leaves the path at "/".
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string JoinedPath(const std::string& directory_path, const std::string& name) {
  if (directory_path.empty() || directory_path == "/") return "/" + name;
  return directory_path + "/" + name;
}

std::optional<std::string> Image::File(const std::string& path) const {
  auto it = files.find(path);
  // A missing file gives nullopt, which keeps it distinct from an empty one.
  if (it == files.end()) return std::nullopt;
  return it->second;
}

uint32_t GenerationOf(int64_t birth) {
  // The product is cut to 32 bits: birth 1 gives 2654435761, birth 2 gives 1013904226. As the
  // factor is odd, births below 2^32 never share a generation.
  return static_cast<uint32_t>(static_cast<uint64_t>(birth) * 2654435761u);
}

MemoryTree::MemoryTree() {
  Ino root = NewInode(os::FileKind::kDirectory, 0, 0755);
  // With the root as its own parent, ".." cannot climb out of the tree.
  at(root).parent = root;
}

// The inode starts without a name; the caller must enter it in a directory, and set the parent if
// it is a directory itself.
Ino MemoryTree::NewInode(os::FileKind kind, uid_t owner, mode_t permissions) {
  Ino ino = next_++;
  Inode& node = inodes_[ino];
  node.birth = ++births_;
  node.kind = kind;
  node.owner = owner;
  node.permissions = permissions;
  node.synced_permissions = permissions;
  return ino;
}

uint64_t MemoryTree::Links(Ino ino) const {
  // Directories report a fixed 2. Other inodes are counted by scanning the current entries of
  // every directory, so a file whose last name is gone gives 0.
  if (at(ino).kind == os::FileKind::kDirectory) return 2;
  uint64_t links = 0;
  for (const auto& [number, node] : inodes_) {
    if (node.kind != os::FileKind::kDirectory) continue;
    for (const auto& [name, entry] : node.entries) links += entry == ino ? 1 : 0;
  }
  return links;
}

// Needs an existing parent directory and a free last name; a final symlink counts as taken, since
// it is not followed.
Ino MemoryTree::Add(const std::string& path, Inode inode, Ino as) {
  os::Result<Place> place = Resolve(kRoot, "/", path, /*follow_last=*/false);
  if (!place.ok() || place->ino || place->name == "." || place->name == "..") {
    throw std::logic_error("MemoryTree: cannot add " + path);
  }
  // The wanted number is used only if it is nonzero and free. With `as` 12 and next_ 5, the inode
  // gets 12 and next_ becomes 13, so later numbers cannot collide.
  Ino ino = as != 0 && inodes_.count(as) == 0 ? as : next_++;
  next_ = std::max(next_, ino + 1);
  if (inode.kind == os::FileKind::kDirectory) inode.parent = place->directory;
  // Birth 0 asks for the next one; a given birth pushes the counter up, so later inodes are born
  // after it.
  if (inode.birth == 0) inode.birth = ++births_;
  births_ = std::max(births_, inode.birth);
  inode.synced_content = inode.content;
  inode.synced_permissions = inode.permissions;
  inodes_[ino] = std::move(inode);
  Inode& directory = at(place->directory);
  directory.entries[place->name] = ino;
  directory.synced_entries[place->name] = ino;
  return ino;
}

Ino MemoryTree::AddDirectory(const std::string& path, uid_t owner) {
  Inode node;
  node.kind = os::FileKind::kDirectory;
  node.owner = owner;
  node.permissions = 0755;
  return Add(path, std::move(node));
}

Ino MemoryTree::AddFile(const std::string& path, std::string_view content, uid_t owner,
                        mode_t permissions) {
  Inode node;
  node.kind = os::FileKind::kRegular;
  node.owner = owner;
  node.permissions = permissions;
  node.content = std::string(content);
  return Add(path, std::move(node));
}

Ino MemoryTree::AddSymlink(const std::string& path, const std::string& target, uid_t owner) {
  Inode node;
  node.kind = os::FileKind::kSymlink;
  node.owner = owner;
  node.permissions = 0777;
  node.target = target;
  return Add(path, std::move(node));
}

Ino MemoryTree::AddSpecial(const std::string& path, uid_t owner) {
  Inode node;
  node.kind = os::FileKind::kOther;
  node.owner = owner;
  return Add(path, std::move(node));
}

void MemoryTree::AddHardLink(const std::string& existing, const std::string& path) {
  // Neither path follows a final link, so linking to a symlink gives the symlink itself a second
  // name.
  os::Result<Place> from = Resolve(kRoot, "/", existing, /*follow_last=*/false);
  os::Result<Place> to = Resolve(kRoot, "/", path, /*follow_last=*/false);
  if (!from.ok() || !from->ino || !to.ok() || to->ino) {
    throw std::logic_error("MemoryTree: cannot link " + path);
  }
  Inode& directory = at(to->directory);
  directory.entries[to->name] = *from->ino;
  directory.synced_entries[to->name] = *from->ino;
}

void MemoryTree::Load(const Image& image) {
  // New inodes are numbered past every file's own.
  for (const auto& [path, ino] : image.inodes) next_ = std::max(next_, ino + 1);
  for (const auto& [path, birth] : image.births) births_ = std::max(births_, birth);
  // Sorted paths put every directory before what it holds.
  for (const std::string& directory : image.directories) {
    // The constructor has already made the root, and adding it again would throw.
    if (directory != "/") AddDirectory(directory);
  }
  for (const auto& [path, content] : image.files) {
    // Details absent from the image get defaults: mode 0644, and 0 for birth and number, which
    // lets Add choose them.
    auto mode = image.permissions.find(path);
    auto ino = image.inodes.find(path);
    auto birth = image.births.find(path);
    Inode node;
    node.birth = birth == image.births.end() ? 0 : birth->second;
    node.kind = os::FileKind::kRegular;
    node.permissions = mode == image.permissions.end() ? 0644 : mode->second;
    node.content = content;
    Add(path, std::move(node), ino == image.inodes.end() ? 0 : ino->second);
  }
  for (const auto& [path, target] : image.links) AddSymlink(path, target);
}

// Makes the entry and its content look never synced, leaving the current version alone. The
// content belongs to the inode, so its other hard links lose their synced content too.
void MemoryTree::Unsync(const std::string& path) {
  os::Result<Place> place = Resolve(kRoot, "/", path, /*follow_last=*/false);
  if (!place.ok() || !place->ino) throw std::logic_error("MemoryTree: no entry " + path);
  at(place->directory).synced_entries.erase(place->name);
  at(*place->ino).synced_content.clear();
}

os::Result<Place> MemoryTree::Resolve(Ino start, const std::string& start_path,
                                      const std::string& name, bool follow_last) const {
  if (name.empty()) return os::Failure{ENOENT};
  std::deque<std::string> rest = NamesOf(name);
  Ino directory = start;
  std::string directory_path = start_path;
  if (name[0] == '/') {
    directory = kRoot;
    directory_path = "/";
  }
  int links = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    const bool last = rest.empty();
    const Inode& here = at(directory);
    // This catches a `start` that is no directory; names on the way are checked before the walk
    // enters them.
    if (here.kind != os::FileKind::kDirectory) return os::Failure{ENOTDIR};
    if (part == "." || part == "..") {
      // The step up uses the real parent, after links are resolved: with /l linking to /a/b,
      // "/l/.." is /a.
      Ino next = part == "." ? directory : here.parent;
      std::string next_path = part == "." ? directory_path : ParentPath(directory_path);
      if (last) return Place{directory, part, next, next_path};
      directory = next;
      directory_path = next_path;
      continue;
    }
    auto entry = here.entries.find(part);
    if (entry == here.entries.end()) {
      // A missing last name is a success without an inode, which tells a caller where it can
      // create the entry.
      if (last) return Place{directory, part, std::nullopt, JoinedPath(directory_path, part)};
      return os::Failure{ENOENT};
    }
    const Ino ino = entry->second;
    const Inode& node = at(ino);
    if (node.kind == os::FileKind::kSymlink && (!last || follow_last)) {
      if (++links > kMaxLinks) return os::Failure{ELOOP};
      if (node.target.empty()) return os::Failure{ENOENT};
      std::deque<std::string> names = NamesOf(node.target);
      // The target's names go before those still to walk, and a relative target starts from the
      // link's own directory. For /a/l linking to ../b, "/a/l/c" continues from /a with "..", b, c
      // and ends at /b/c.
      rest.insert(rest.begin(), names.begin(), names.end());
      if (node.target[0] == '/') {
        directory = kRoot;
        directory_path = "/";
      }
      if (rest.empty()) return Place{directory, ".", directory, directory_path};  // "/"
      continue;
    }
    if (last) return Place{directory, part, ino, JoinedPath(directory_path, part)};
    if (node.kind != os::FileKind::kDirectory) return os::Failure{ENOTDIR};
    directory = ino;
    directory_path = JoinedPath(directory_path, part);
  }
  return Place{directory, ".", directory, directory_path};  // the path was "/"
}

void MemoryTree::PictureOf(Ino directory, const std::string& path, View view, Image* image) const {
  image->directories.insert(path);
  const Inode& here = at(directory);
  // The view picks the entries to descend, so a directory whose own entry was not synced hides
  // everything below it in the synced picture.
  const auto& entries = view == View::kNow ? here.entries : here.synced_entries;
  for (const auto& [name, ino] : entries) {
    const std::string child = JoinedPath(path, name);
    const Inode& node = at(ino);
    switch (node.kind) {
      case os::FileKind::kRegular:
        image->files[child] = view == View::kNow ? node.content : node.synced_content;
        image->inodes[child] = ino;
        image->births[child] = node.birth;
        image->permissions[child] = view == View::kNow ? node.permissions : node.synced_permissions;
        break;
      case os::FileKind::kDirectory:
        PictureOf(ino, child, view, image);
        break;
      case os::FileKind::kSymlink:
        // A link's target has no synced version; both views show the same one.
        image->links[child] = node.target;
        break;
      case os::FileKind::kOther:
        break;
    }
  }
}

Image MemoryTree::Picture(View view) const {
  Image image;
  PictureOf(kRoot, "/", view, &image);
  return image;
}

}  // namespace testenv
