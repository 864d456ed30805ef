#include "platform/open_files.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/env.h"

namespace os {
namespace {

Result<UniqueFd> Open(Env& env, int directory, const std::string& name, int flags,
                      mode_t mode = 0) {
  Result<int> fd = env.OpenAt(directory, name, flags, mode);
  if (!fd.ok()) return Failure{fd.error()};
  return UniqueFd(env, *fd);
}

}  // namespace

Result<UniqueFd> OpenForReading(Env& env, const std::string& path) {
  if (path.find('\0') != std::string::npos) return Failure{ENOENT};
  Result<UniqueFd> fd = Open(env, AT_FDCWD, path, O_RDONLY);
  if (!fd.ok()) return fd;
  Result<FileInfo> info = env.Stat(fd->get());
  if (!info.ok() || info->directory()) return Failure{EISDIR};
  return fd;
}

Result<UniqueFd> CreateExclusive(Env& env, int directory, const std::string& name) {
  return Open(env, directory, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

Result<UniqueFd> OpenExistingNoFollow(Env& env, int directory, const std::string& name) {
  // Without blocking: a FIFO in the file's place must not stall the open;
  // and a terminal there must not become the process's.
  Result<UniqueFd> fd = Open(env, directory, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd.ok()) return fd;
  Result<FileInfo> info = env.Stat(fd->get());
  if (!info.ok()) return Failure{info.error()};
  if (!info->regular()) return Failure{ENXIO};
  env.SetBlocking(fd->get());
  return fd;
}

Result<UniqueFd> OpenForAppend(Env& env, int directory, const std::string& name) {
  Result<UniqueFd> fd =
      Open(env, directory, name, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd.ok()) env.SetBlocking(fd->get());
  return fd;
}

Result<UniqueFd> OpenDirectory(Env& env, int directory) {
  return Open(env, directory, ".", O_RDONLY | O_DIRECTORY);
}

}  // namespace os
