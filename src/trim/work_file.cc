#include "trim/work_file.h"

#include <cerrno>

#include "platform/path_text.h"

namespace {
const std::string kName(kWorkFileName);

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

std::string StripTrailingWhiteSpace(std::string_view path) {
  size_t len = path.size();
  while (len > 0 && IsWhiteSpace(path[len - 1])) --len;
  return std::string(path.substr(0, len));
}

std::string DirectoryOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string WorkFilePath(std::string_view log_path) {
  size_t slash = log_path.rfind('/');
  if (slash == std::string_view::npos) return std::string(kWorkFileName);
  return std::string(log_path.substr(0, slash + 1)) + std::string(kWorkFileName);
}

bool NamesWorkFile(std::string_view log_path) {
  size_t slash = log_path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? log_path : log_path.substr(slash + 1);
  return last == kWorkFileName;
}

std::string PreservedName(const std::string& log_name, int n) {
  std::string base = log_name + ".gekuerzt";
  return n == 0 ? base : base + "." + std::to_string(n);
}

bool FileExist(const std::string& FileName) {
  os::FileInfo info;
  return os::StatNoFollow(FileName, &info) && info.regular;
}

bool WorkFile::IsRemovableLeftover() const {
  os::FileInfo info;
  if (!os::StatNoFollow(directory_, kName, &info) || !info.regular) return false;
  if (created_ && info.id == id_) return true;  // the file this run created
  return info.links == 1 && !(info.id == log_id_);
}

bool WorkFile::Create() {
  os::UniqueFd dir = os::OpenDirectory(directory_);
  if (!dir.valid() || !os::TryLockExclusive(dir.get())) return false;
  lock_ = std::move(dir);
  fd_ = os::CreateExclusive(directory_, kName);
  if (!fd_.valid() && errno == EEXIST) {
    if (!IsRemovableLeftover() || !os::RemoveFile(directory_, kName)) return false;
    fd_ = os::CreateExclusive(directory_, kName);
  }
  if (!fd_.valid()) return false;
  os::FileInfo info;
  if (!os::Stat(fd_.get(), &info)) return false;
  id_ = info.id;
  created_ = true;
  return true;
}

bool WorkFile::CouldCreate() const {
  os::FileInfo info;
  if (os::StatNoFollow(directory_, kName, &info) && !IsRemovableLeftover()) {
    errno = EEXIST;
    return false;
  }
  return os::MayCreateIn(directory_);
}

bool WorkFile::RemoveIfExists() {
  if (!locked()) return true;  // another run's work file, or none was made
  if (!IsRemovableLeftover()) return true;
  return os::RemoveFile(directory_, kName);
}

bool WorkFile::Delete() {
  return os::RemoveFile(directory_, kName);
}

std::string WorkFile::Preserve(const std::string& log_name) {
  for (int n = 0; n < kPreservedNames; ++n) {
    std::string name = PreservedName(log_name, n);
    if (os::RenameNoReplace(directory_, kName, name)) return PathOf(name);
    if (errno != EEXIST) break;
  }
  return path();
}

std::string WorkFile::path() const {
  return PathOf(kName);
}

std::string WorkFile::PathOf(const std::string& name) const {
  return os::JoinPath(directory_path_, name);
}
