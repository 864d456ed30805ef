#include "driver/configuration_logs.h"

#include <string>
#include <variant>

#include "common/ascii_text.h"
#include "driver/log_paths.h"

namespace driver {

namespace {

// Adds the log at `path` to `logs`.
void AddLog(os::Env& env, const std::string& path, rewrite::LogSet& logs) {
  os::Result<os::FileInfo> file = LookAt(env, path);
  if (file.ok()) {
    logs.AddFile(file->id);
    return;
  }
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (file.error() != ENOENT || name.empty() || name == "." || name == "..") return;
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
  os::Result<os::FileInfo> parent = LookAt(env, directory);
  if (parent.ok() && parent->kind == os::FileKind::kDirectory) logs.AddName(parent->id, name);
}

}  // namespace

rewrite::LogSet LogsOfConfiguration(os::Env& env, const std::vector<ConfigEntry>& entries) {
  rewrite::LogSet logs;
  for (const ConfigEntry& entry : entries) {
    const auto* job = std::get_if<EntryJob>(&entry);
    if (job == nullptr) continue;
    LogPaths found = FindLogs(env, job->log_path);
    switch (found.kind) {
      case LogPaths::Kind::kAsWritten:
        AddLog(env, common::StripTrailingWhiteSpace(job->log_path), logs);
        break;
      case LogPaths::Kind::kMatches:
        for (const std::string& match : found.matches) {
          if (IsLogMatch(env, match)) AddLog(env, match, logs);
        }
        break;
      case LogPaths::Kind::kFailed:
        break;
    }
  }
  return logs;
}

}  // namespace driver
