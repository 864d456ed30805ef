/*
 * Manages one scratch entry of a fixed name beside a log, reached through the directory's
 * descriptor. Create() takes the directory lock if it is not yet held, and a name already taken
 * goes through RemoveLeftover() before a second attempt. IsRemovable() is the one test behind that
 * removal, the dry-run look and RemoveIfExists().
 */
#include "trim/work_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/env.h"
#include "platform/open_files.h"
#include "platform/path_text.h"

namespace {
const std::string kName(kWorkFileName);
}  // namespace

bool NamesWorkFile(std::string_view log_path) {
  size_t slash = log_path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? log_path : log_path.substr(slash + 1);
  return last == kWorkFileName;
}

bool WorkFile::IsRemovable(const os::FileInfo& info) const {
  if (!info.regular()) return false;
  // The identity must match as well, since another file may have taken the name after the
  // creation.
  if (created_ && info.id == id_) return true;  // the file this run created
  // A plain leftover, but not the log, and not a work file kept read-only.
  const bool kept = (info.permissions & S_IWUSR) == 0;
  // With one link and not the log, mode 0644 may go, while 0444 lacks the owner's write bit and
  // stays.
  return info.links == 1 && !(info.id == log_id_) && !kept;
}

os::Result<bool> WorkFile::RemoveLeftover() {
  os::Env& env = os::CurrentEnv();
  os::Result<os::FileInfo> info = env.StatAt(directory_, kName);
  if (!info.ok()) return os::Failure{info.error()};
  if (!IsRemovable(*info)) return false;
  os::Status removed = env.Unlink(directory_, kName);
  if (!removed.ok()) return os::Failure{removed.error()};
  return true;
}

os::Status WorkFile::Lock() {
  os::Result<os::UniqueFd> dir = os::OpenDirectory(directory_);
  if (!dir.ok()) return dir.status();
  os::Status locked = os::CurrentEnv().TryLockExclusive(dir->get());
  if (!locked.ok()) return locked;
  // The lock lasts while this descriptor is open, so it must outlive the call.
  lock_ = std::move(*dir);
  return os::Status();
}

os::Status WorkFile::Create() {
  if (!locked()) {
    os::Status locked_now = Lock();
    if (!locked_now.ok()) return locked_now;
  }
  os::Result<os::UniqueFd> created = os::CreateExclusive(directory_, kName);
  if (!created.ok() && created.error() == EEXIST) {
    os::Result<bool> removed = RemoveLeftover();
    if (!removed.ok()) return removed.status();
    if (!*removed) return created.status();  // in the way
    // Tried only once more: an entry that appears in between gives its own EEXIST.
    created = os::CreateExclusive(directory_, kName);
  }
  if (!created.ok()) return created.status();
  fd_ = std::move(*created);
  os::Result<os::FileInfo> info = os::CurrentEnv().Stat(fd_.get());
  if (!info.ok()) return info.status();
  // Set only after Stat succeeds; until then RemoveIfExists() judges the new file by the rules for
  // leftovers.
  id_ = info->id;
  created_ = true;
  return os::Status();
}

os::Result<bool> WorkFile::CouldCreate() const {
  os::Env& env = os::CurrentEnv();
  os::Result<os::FileInfo> info = env.StatAt(directory_, kName);
  if (info.ok() && !IsRemovable(*info)) return false;
  os::Status may = env.MayCreateIn(directory_);
  if (!may.ok()) return os::Failure{may.error()};
  return true;
}

os::Status WorkFile::RemoveIfExists() {
  if (!locked()) return os::Status();  // another run's work file, or none was made
  os::Env& env = os::CurrentEnv();
  os::Result<os::FileInfo> info = env.StatAt(directory_, kName);
  // A failed look counts as nothing to remove and gives success.
  if (!info.ok() || !IsRemovable(*info)) return os::Status();
  return env.Unlink(directory_, kName);
}

// Checks neither the lock nor the entry, and leaves fd_ open.
os::Status WorkFile::Delete() {
  return os::CurrentEnv().Unlink(directory_, kName);
}

std::string WorkFile::path() const {
  return PathOf(kName);
}

std::string WorkFile::PathOf(const std::string& name) const {
  return os::JoinPath(directory_path_, name);
}
