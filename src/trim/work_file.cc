#include "trim/work_file.h"

#include <cerrno>

namespace {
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

std::string PreservedName(const std::string& log_path, int n) {
  std::string base = log_path + ".gekuerzt";
  return n == 0 ? base : base + "." + std::to_string(n);
}

bool FileExist(const std::string& FileName) {
  os::FileInfo info;
  return os::StatNoFollow(FileName, &info) && info.regular;
}

bool WorkFile::IsRemovableLeftover() const {
  os::FileInfo info;
  if (!os::StatNoFollow(path_, &info) || !info.regular) return false;
  if (created_ && info.id == id_) return true;  // the file this run created
  return info.links == 1 && !(info.id == log_id_);
}

bool WorkFile::Create() {
  os::UniqueFd dir = os::OpenDirectory(DirectoryOf(path_));
  if (!dir.valid() || !os::TryLockExclusive(dir.get())) return false;
  lock_ = std::move(dir);
  fd_ = os::CreateExclusive(path_);
  if (!fd_.valid() && errno == EEXIST) {
    if (!IsRemovableLeftover() || !os::RemoveFile(path_)) return false;
    fd_ = os::CreateExclusive(path_);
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
  if (os::StatNoFollow(path_, &info) && !IsRemovableLeftover()) return false;
  return os::MayCreateIn(DirectoryOf(path_));
}

bool WorkFile::RemoveIfExists() {
  if (!locked()) return true;  // another run's work file, or none was made
  if (!FileExist(path_) || !IsRemovableLeftover()) return true;
  return os::RemoveFile(path_);
}

bool WorkFile::Delete() {
  return os::RemoveFile(path_);
}

std::string WorkFile::Preserve(const std::string& log_path) {
  for (int n = 0; n < kPreservedNames; ++n) {
    std::string name = PreservedName(log_path, n);
    if (os::RenameNoReplace(path_, name)) return name;
    if (errno != EEXIST) break;
  }
  return path_;
}
