#include "platform/open_log.h"

#include <fcntl.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "platform/env.h"
#include "platform/path_text.h"

namespace os {
namespace {

constexpr int kMaxLinks = 40;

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

// One resolution of a log path, name by name from the starting directory.
// Each step gives success or the errno that ends the resolution.
class Walk {
 public:
  Walk(Env& env, LogAccess access, int base, bool create)
      : env_(env), access_flags_(AccessFlags(access)), base_(base), create_(create) {}
  bool created() const { return created_; }
  Result<UniqueFd> Run(const std::string& path, LogLocation* location);
  LogRefusal refusal() const { return refusal_; }

 private:
  Result<UniqueFd> OpenAt(int directory, const std::string& name, int flags);
  Status Restart(bool absolute);
  Status Enter(const std::string& name);
  Status Follow(const UniqueFd& link, const FileInfo& info);
  Status FollowLast(const std::string& name);
  Result<UniqueFd> Accept(UniqueFd file, const std::string& name, LogLocation* location);
  bool OwnersAllowed(uid_t file_owner);
  Failure Refuse(LogRefusal refusal, int error) {
    refusal_ = refusal;
    return Failure{error};
  }

  Env& env_;
  int access_flags_;
  int base_;     // where a relative path starts
  bool create_;  // a missing last name is made
  bool created_ = false;
  UniqueFd directory_;  // where the names in rest_ are looked up
  PathText text_;       // the path of directory_
  std::deque<std::string> rest_;
  std::vector<uid_t> link_owners_;
  int links_ = 0;
  LogRefusal refusal_ = LogRefusal::kNone;
};

Result<UniqueFd> Walk::OpenAt(int directory, const std::string& name, int flags) {
  Result<int> fd = env_.OpenAt(directory, name, flags);
  if (!fd.ok()) return Failure{fd.error()};
  return UniqueFd(env_, *fd);
}

Status Walk::Restart(bool absolute) {
  Result<UniqueFd> start = absolute ? OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY)
                                    : OpenAt(base_, ".", O_PATH | O_DIRECTORY);
  if (!start.ok()) return start.status();
  directory_ = std::move(*start);
  text_.Restart(absolute);
  return Status();
}

// A name that is not the last: it must be a directory or a link.
Status Walk::Enter(const std::string& name) {
  if (name == ".") return Status();
  if (name == "..") {
    Result<UniqueFd> up = OpenAt(directory_.get(), name, O_PATH | O_DIRECTORY);
    if (!up.ok()) return up.status();
    directory_ = std::move(*up);
    text_.Up();
    return Status();
  }
  Result<UniqueFd> entry = OpenAt(directory_.get(), name, O_PATH | O_NOFOLLOW);
  if (!entry.ok()) return entry.status();
  Result<FileInfo> info = env_.Stat(entry->get());
  if (!info.ok()) return info.status();
  if (info->symlink()) return Follow(*entry, *info);
  if (!info->directory()) return Failure{ENOTDIR};
  directory_ = std::move(*entry);
  text_.Down(name);
  return Status();
}

// Puts the names of the link's text before the rest of the path; the
// link's owner is judged once the file it leads to is known.
Status Walk::Follow(const UniqueFd& link, const FileInfo& info) {
  if (++links_ > kMaxLinks) return Refuse(LogRefusal::kTooManyLinks, ELOOP);
  Result<std::string> target = env_.ReadLink(link.get());
  if (!target.ok()) return target.status();
  if (target->empty()) return Failure{ENOENT};
  link_owners_.push_back(info.owner);
  if ((*target)[0] == '/') {
    Status restarted = Restart(true);
    if (!restarted.ok()) return restarted;
  }
  std::vector<std::string> names = SplitPath(*target);
  rest_.insert(rest_.begin(), names.begin(), names.end());
  return Status();
}

// The last name could not be opened without following a link.
Status Walk::FollowLast(const std::string& name) {
  Result<UniqueFd> entry = OpenAt(directory_.get(), name, O_PATH | O_NOFOLLOW);
  if (!entry.ok()) return entry.status();
  Result<FileInfo> info = env_.Stat(entry->get());
  if (!info.ok()) return info.status();
  if (info->symlink()) return Follow(*entry, *info);
  // Replaced by something else since: look at it again, within the bound.
  if (++links_ > kMaxLinks) return Refuse(LogRefusal::kTooManyLinks, ELOOP);
  rest_.push_front(name);
  return Status();
}

bool Walk::OwnersAllowed(uid_t file_owner) {
  const uid_t self = env_.EffectiveUser();
  for (uid_t owner : link_owners_) {
    if (owner != 0 && owner != self && owner != file_owner) return false;
  }
  return true;
}

Result<UniqueFd> Walk::Accept(UniqueFd file, const std::string& name, LogLocation* location) {
  Result<FileInfo> info = env_.Stat(file.get());
  if (!info.ok()) return Failure{info.error()};
  if (!info->regular()) return Failure{info->directory() ? EISDIR : ENXIO};
  if (!OwnersAllowed(info->owner)) return Refuse(LogRefusal::kForeignLink, EPERM);
  if (info->links != 1) return Refuse(LogRefusal::kManyNames, EMLINK);
  // Opened without blocking in case it was a FIFO; a regular file reads
  // and writes in blocking mode.
  env_.SetBlocking(file.get());
  if (location != nullptr) {
    location->directory = std::move(directory_);
    location->directory_path = text_.Text();
    location->name = name;
  }
  return file;
}

Result<UniqueFd> Walk::Run(const std::string& path, LogLocation* location) {
  if (path.empty() || path.find('\0') != std::string::npos) return Failure{ENOENT};
  Status started = Restart(path[0] == '/');
  if (!started.ok()) return Failure{started.error()};
  for (std::string& name : SplitPath(path)) rest_.push_back(std::move(name));
  while (!rest_.empty()) {
    std::string name = std::move(rest_.front());
    rest_.pop_front();
    if (!rest_.empty()) {
      Status entered = Enter(name);
      if (!entered.ok()) return Failure{entered.error()};
      continue;
    }
    if (name == "." || name == "..") return Failure{EISDIR};
    Result<UniqueFd> file =
        OpenAt(directory_.get(), name, access_flags_ | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!file.ok() && file.error() == ENOENT && create_) {
      // Made new where nothing stands; an entry that comes meanwhile is
      // looked at again.
      Result<int> made =
          env_.OpenAt(directory_.get(), name,
                      access_flags_ | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
      if (made.ok()) {
        created_ = true;
        return Accept(UniqueFd(env_, *made), name, location);
      }
      if (made.error() != EEXIST) return Failure{made.error()};
      if (++links_ > kMaxLinks) return Refuse(LogRefusal::kTooManyLinks, ELOOP);
      rest_.push_front(name);
      continue;
    }
    if (file.ok()) return Accept(std::move(*file), name, location);
    // O_NOFOLLOW fails with ELOOP exactly when the entry is a symbolic link.
    if (file.error() != ELOOP) return file;
    Status followed = FollowLast(name);
    if (!followed.ok()) return Failure{followed.error()};
  }
  return Failure{EISDIR};  // the root directory
}

}  // namespace

Result<UniqueFd> OpenLog(Env& env, const std::string& path, LogAccess access, LogLocation* location,
                         LogRefusal* refusal) {
  Walk walk(env, access, AT_FDCWD, /*create=*/false);
  Result<UniqueFd> log = walk.Run(path, location);
  if (refusal != nullptr) *refusal = log.ok() ? LogRefusal::kNone : walk.refusal();
  return log;
}

Result<UniqueFd> OpenAppendAt(Env& env, int base, const std::string& path, bool create,
                              LogLocation* location, LogRefusal* refusal, bool* created) {
  Walk walk(env, LogAccess::kAppend, base, create);
  Result<UniqueFd> file = walk.Run(path, location);
  if (refusal != nullptr) *refusal = file.ok() ? LogRefusal::kNone : walk.refusal();
  if (created != nullptr) *created = file.ok() && walk.created();
  return file;
}

}  // namespace os
