/*
 * Decides which files an entry's log path stands for, and which matches of a pattern may be
 * trimmed. FindLogs tries the path as a literal name first and globs only when that look fails;
 * IsLogMatch then judges a single match. Exists, FindLogs and IsLogMatch all ask through LookAt,
 * and no answer is kept, so each call sees the file system as it is at that moment.
 */
#include "driver/log_paths.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "common/ascii_text.h"
#include "rewrite/cut_record.h"
#include "trim/work_file.h"

namespace driver {

namespace {

// Whether `name` is `own`, or `own` kept: "<own>.kept" or "<own>.kept.<n>".
bool IsOwnName(std::string_view name, std::string_view own) {
  if (!name.starts_with(own)) return false;
  name.remove_prefix(own.size());
  if (name.empty()) return true;
  if (!name.starts_with(".kept")) return false;
  name.remove_prefix(5);
  if (name.empty()) return true;
  // What follows ".kept" must be a dot and at least one digit: ".12" passes, while "." alone,
  // "old" and ".1a" do not, so such names still count as logs.
  if (name.size() < 2 || name[0] != '.') return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

os::Result<os::FileInfo> LookAt(os::Env& env, const std::string& path, int base) {
  // The system call would end the path at the NUL and look at a different file.
  if (path.empty() || path.find('\0') != std::string::npos) return os::Failure{ENOENT};
  // O_PATH needs no read permission on the file itself and does not wait on a FIFO.
  os::Result<int> fd = env.OpenAt(base, path, O_PATH);
  if (!fd.ok()) return os::Failure{fd.error()};
  os::Result<os::FileInfo> info = env.Stat(*fd);
  static_cast<void>(env.Close(*fd));
  return info;
}

bool HasWildcard(std::string_view path) {
  return path.find_first_of("*?[") != std::string_view::npos;
}

bool IsOwnFile(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return IsOwnName(name, trim::kWorkFileName) || IsOwnName(name, rewrite::kRecordName);
}

bool Exists(os::Env& env, const std::string& path) {
  os::Result<os::FileInfo> info = LookAt(env, path);
  // Another error, such as EACCES, counts as existing, so missingok does not pass over a log that
  // merely cannot be reached.
  return info.ok() || info.error() != ENOENT;
}

LogPaths FindLogs(os::Env& env, std::string_view written) {
  LogPaths logs;
  const std::string path = common::StripTrailingWhiteSpace(written);
  // With a file really named "app[1].log", that file is the log; only without it does the pattern
  // get to match "app1.log".
  if (!HasWildcard(path) || LookAt(env, path).ok()) return logs;
  os::Result<std::vector<std::string>> matched = env.Glob(path);
  if (!matched.ok()) {
    logs.kind = LogPaths::Kind::kFailed;
    logs.error = matched.error();
    return logs;
  }
  logs.kind = LogPaths::Kind::kMatches;
  logs.matches = std::move(*matched);
  // std::string compares as unsigned bytes: byte order, whatever the locale.
  std::sort(logs.matches.begin(), logs.matches.end());
  return logs;
}

bool IsLogMatch(os::Env& env, const std::string& path) {
  if (IsOwnFile(path)) return false;
  os::Result<os::FileInfo> info = LookAt(env, path);
  return info.ok() && info->regular();
}

}  // namespace driver
