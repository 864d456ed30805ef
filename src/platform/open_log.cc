#include "platform/open_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "platform/path_text.h"
#include "platform/retry_on_interrupt.h"

namespace os {
namespace {

constexpr int kMaxLinks = 40;
constexpr size_t kMaxLinkText = 1 << 16;

int AccessFlags(LogAccess access) {
  switch (access) {
    case LogAccess::kUpdate:
      return O_RDWR;
    case LogAccess::kAppend:
      return O_WRONLY | O_APPEND;
    case LogAccess::kRead:
      break;
  }
  return O_RDONLY;
}

UniqueFd OpenAt(int directory, const std::string& name, int flags) {
  return UniqueFd(
      RetryOnInterrupt([&] { return ::openat(directory, name.c_str(), flags | O_CLOEXEC); }));
}

UniqueFd Refuse(int error) {
  errno = error;
  return UniqueFd();
}

// The text of the symbolic link that `link` (an O_PATH descriptor) is.
bool ReadLink(int link, const struct stat& st, std::string* text) {
  size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256;
  while (size <= kMaxLinkText) {
    std::string buffer(size, '\0');
    ssize_t n = ::readlinkat(link, "", buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      *text = std::move(buffer);
      return true;
    }
    size *= 2;  // the link was longer than its size said
  }
  errno = ENAMETOOLONG;
  return false;
}

// One resolution of a log path, name by name from the starting directory.
class Walk {
 public:
  explicit Walk(LogAccess access) : access_flags_(AccessFlags(access)) {}
  UniqueFd Run(const std::string& path, LogLocation* location);

 private:
  bool Restart(bool absolute);
  bool Enter(const std::string& name);
  bool Follow(const UniqueFd& link, const struct stat& st);
  bool FollowLast(const std::string& name);
  UniqueFd Accept(UniqueFd file, const std::string& name, LogLocation* location);
  bool OwnersAllowed(uid_t file_owner) const;

  int access_flags_;
  UniqueFd directory_;  // where the names in rest_ are looked up
  PathText text_;       // the path of directory_
  std::deque<std::string> rest_;
  std::vector<uid_t> link_owners_;
  int links_ = 0;
};

bool Walk::Restart(bool absolute) {
  UniqueFd start = OpenAt(AT_FDCWD, absolute ? "/" : ".", O_PATH | O_DIRECTORY);
  if (!start.valid()) return false;
  directory_ = std::move(start);
  text_.Restart(absolute);
  return true;
}

// A name that is not the last: it must be a directory or a link.
bool Walk::Enter(const std::string& name) {
  if (name == ".") return true;
  if (name == "..") {
    UniqueFd up = OpenAt(directory_.get(), name, O_PATH | O_DIRECTORY);
    if (!up.valid()) return false;
    directory_ = std::move(up);
    text_.Up();
    return true;
  }
  UniqueFd entry = OpenAt(directory_.get(), name, O_PATH | O_NOFOLLOW);
  struct stat st;
  if (!entry.valid() || ::fstat(entry.get(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return Follow(entry, st);
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  directory_ = std::move(entry);
  text_.Down(name);
  return true;
}

// Puts the names of the link's text before the rest of the path; the
// link's owner is judged once the file it leads to is known.
bool Walk::Follow(const UniqueFd& link, const struct stat& st) {
  if (++links_ > kMaxLinks) {
    errno = ELOOP;
    return false;
  }
  std::string target;
  if (!ReadLink(link.get(), st, &target)) return false;
  if (target.empty()) {
    errno = ENOENT;
    return false;
  }
  link_owners_.push_back(st.st_uid);
  if (target[0] == '/' && !Restart(true)) return false;
  std::vector<std::string> names = SplitPath(target);
  rest_.insert(rest_.begin(), names.begin(), names.end());
  return true;
}

// The last name could not be opened without following a link.
bool Walk::FollowLast(const std::string& name) {
  UniqueFd entry = OpenAt(directory_.get(), name, O_PATH | O_NOFOLLOW);
  struct stat st;
  if (!entry.valid() || ::fstat(entry.get(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return Follow(entry, st);
  // Replaced by something else since: look at it again, within the bound.
  if (++links_ > kMaxLinks) {
    errno = ELOOP;
    return false;
  }
  rest_.push_front(name);
  return true;
}

bool Walk::OwnersAllowed(uid_t file_owner) const {
  const uid_t self = ::geteuid();
  for (uid_t owner : link_owners_) {
    if (owner != 0 && owner != self && owner != file_owner) return false;
  }
  return true;
}

UniqueFd Walk::Accept(UniqueFd file, const std::string& name, LogLocation* location) {
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return UniqueFd();
  if (!S_ISREG(st.st_mode)) return Refuse(S_ISDIR(st.st_mode) ? EISDIR : ENXIO);
  if (!OwnersAllowed(st.st_uid)) return Refuse(EPERM);
  if (st.st_nlink != 1) return Refuse(EMLINK);
  // Opened without blocking in case it was a FIFO; a regular file reads
  // and writes in blocking mode.
  int flags = ::fcntl(file.get(), F_GETFL);
  if (flags != -1) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  if (location != nullptr) {
    location->directory = std::move(directory_);
    location->directory_path = text_.Text();
    location->name = name;
  }
  return file;
}

UniqueFd Walk::Run(const std::string& path, LogLocation* location) {
  if (path.empty() || path.find('\0') != std::string::npos) return Refuse(ENOENT);
  if (!Restart(path[0] == '/')) return UniqueFd();
  for (std::string& name : SplitPath(path)) rest_.push_back(std::move(name));
  while (!rest_.empty()) {
    std::string name = std::move(rest_.front());
    rest_.pop_front();
    if (!rest_.empty()) {
      if (!Enter(name)) return UniqueFd();
      continue;
    }
    if (name == "." || name == "..") return Refuse(EISDIR);
    UniqueFd file =
        OpenAt(directory_.get(), name, access_flags_ | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (file.valid()) return Accept(std::move(file), name, location);
    // O_NOFOLLOW fails with ELOOP exactly when the entry is a symbolic link.
    if (errno != ELOOP || !FollowLast(name)) return UniqueFd();
  }
  return Refuse(EISDIR);  // the root directory
}

}  // namespace

UniqueFd OpenLog(const std::string& path, LogAccess access, LogLocation* location) {
  return Walk(access).Run(path, location);
}

}  // namespace os
