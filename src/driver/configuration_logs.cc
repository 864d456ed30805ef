#include "driver/configuration_logs.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <variant>

#include "common/ascii_text.h"
#include "driver/log_paths.h"
#include "platform/open_log.h"
#include "platform/unique_fd.h"

namespace driver {

namespace {

// The directory part of `path` and its last name.
struct PathParts {
  std::string directory;
  std::string name;
};

PathParts SplitLast(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// What `path`, relative to the directory `base`, names now: the file that
// is there, or where nothing is, its last name in its directory.
struct Named {
  enum class Kind { kNothing, kFile, kName };
  Kind kind = Kind::kNothing;
  os::FileIdentity id;  // kFile: the file's; kName: its directory's
  std::string name;     // kName
};

Named Name(os::Env& env, const std::string& path, int base) {
  os::Result<os::FileInfo> file = LookAt(env, path, base);
  if (file.ok()) return {.kind = Named::Kind::kFile, .id = file->id, .name = {}};
  PathParts parts = SplitLast(path);
  if (file.error() != ENOENT || parts.name.empty() || parts.name == "." || parts.name == "..") {
    return {};
  }
  os::Result<os::FileInfo> parent = LookAt(env, parts.directory, base);
  if (!parent.ok() || parent->kind != os::FileKind::kDirectory) return {};
  return {.kind = Named::Kind::kName, .id = parent->id, .name = std::move(parts.name)};
}

// Adds the log at `path` to `logs`.
void AddLog(os::Env& env, const std::string& path, rewrite::LogSet& logs) {
  Named log = Name(env, path, AT_FDCWD);
  switch (log.kind) {
    case Named::Kind::kFile:
      logs.AddFile(log.id);
      break;
    case Named::Kind::kName:
      logs.AddName(log.id, log.name);
      break;
    case Named::Kind::kNothing:
      break;
  }
}

// The directory that the log at `path` is in: where its trim finds it, or
// for a log that is not there, the directory its path names.
os::Result<os::UniqueFd> LogDirectory(os::Env& env, const std::string& path) {
  os::LogLocation where;
  os::Result<os::UniqueFd> log = os::OpenLog(env, path, os::LogAccess::kRead, &where);
  if (log.ok()) return std::move(where.directory);
  if (log.error() != ENOENT) return os::Failure{log.error()};
  os::Result<int> directory = env.OpenAt(AT_FDCWD, SplitLast(path).directory, O_PATH | O_DIRECTORY);
  if (!directory.ok()) return os::Failure{directory.error()};
  return os::UniqueFd(env, *directory);
}

// Adds `archive`, the archive of the log at `path`, to `shared`.
void AddArchive(os::Env& env, const std::string& path, const std::string& archive,
                rewrite::SharedArchives& shared) {
  os::Result<os::UniqueFd> directory = LogDirectory(env, path);
  if (!directory.ok()) return;
  os::Result<os::FileInfo> log_directory = env.Stat(directory->get());
  if (!log_directory.ok()) return;
  Named named = Name(env, archive, directory->get());
  switch (named.kind) {
    case Named::Kind::kFile:
      shared.AddFile(named.id, log_directory->id);
      break;
    case Named::Kind::kName:
      shared.AddName(named.id, named.name, log_directory->id);
      break;
    case Named::Kind::kNothing:
      break;
  }
}

// Adds the log at `path` of `job`, and its archive.
void Add(os::Env& env, const EntryJob& job, const std::string& path, ConfigurationLogs& found) {
  AddLog(env, path, found.logs);
  if (!job.options.archive.empty()) {
    AddArchive(env, path, job.options.archive, found.shared_archives);
  }
}

}  // namespace

ConfigurationLogs LogsOfConfiguration(os::Env& env, const std::vector<ConfigEntry>& entries) {
  ConfigurationLogs found;
  for (const ConfigEntry& entry : entries) {
    const auto* job = std::get_if<EntryJob>(&entry);
    if (job == nullptr) continue;
    LogPaths paths = FindLogs(env, job->log_path);
    switch (paths.kind) {
      case LogPaths::Kind::kAsWritten:
        Add(env, *job, common::StripTrailingWhiteSpace(job->log_path), found);
        break;
      case LogPaths::Kind::kMatches:
        for (const std::string& match : paths.matches) {
          if (IsLogMatch(env, match)) Add(env, *job, match, found);
        }
        break;
      case LogPaths::Kind::kFailed:
        break;
    }
  }
  return found;
}

}  // namespace driver
