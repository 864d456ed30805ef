/*
 * Opens files through the current Env and returns an owned descriptor or an errno value. Where the
 * kind of file matters, it is checked on the open descriptor, so a name replaced in between cannot
 * change the answer.
 */
#include "platform/open_files.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/env.h"

namespace os {
namespace {

Result<UniqueFd> Open(int directory, const std::string& name, int flags, mode_t mode = 0) {
  Result<int> fd = CurrentEnv().OpenAt(directory, name, flags, mode);
  if (!fd.ok()) return Failure{fd.error()};
  return UniqueFd(*fd);
}

}  // namespace

Result<UniqueFd> OpenForReading(const std::string& path) {
  // The system call would stop at the NUL and open a different, shorter path.
  if (path.find('\0') != std::string::npos) return Failure{ENOENT};
  Result<UniqueFd> fd = Open(AT_FDCWD, path, O_RDONLY);
  if (!fd.ok()) return fd;
  Result<FileInfo> info = CurrentEnv().Stat(fd->get());
  if (!info.ok() || info->directory()) return Failure{EISDIR};
  return fd;
}

Result<UniqueFd> CreateExclusive(int directory, const std::string& name) {
  return Open(directory, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

Result<UniqueFd> OpenExistingNoFollow(int directory, const std::string& name) {
  // Without blocking: a FIFO in the file's place must not stall the open;
  // and a terminal there must not become the process's.
  Result<UniqueFd> fd = Open(directory, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd.ok()) return fd;
  Result<FileInfo> info = CurrentEnv().Stat(fd->get());
  if (!info.ok()) return Failure{info.error()};
  // Returning here destroys `fd`, which closes the unwanted file.
  if (!info->regular()) return Failure{ENXIO};
  CurrentEnv().SetBlocking(fd->get());
  return fd;
}

Result<UniqueFd> OpenForAppend(int directory, const std::string& name) {
  Result<UniqueFd> fd =
      Open(directory, name, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  // Blocking mode returns whatever the kind of file, since none is checked here; a FIFO without a
  // reader has already failed with ENXIO.
  if (fd.ok()) CurrentEnv().SetBlocking(fd->get());
  return fd;
}

Result<UniqueFd> OpenDirectory(int directory) {
  return Open(directory, ".", O_RDONLY | O_DIRECTORY);
}

}  // namespace os
