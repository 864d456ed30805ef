// PosixEnv: the Env of the program, each call the system call its contract
// names (see env.h), EINTR retried.
#pragma once

#include "platform/env.h"

namespace os {

// Keeps no data members, so what lasts between calls lives in the kernel, in the descriptors
// passed in. It does not own those: whoever opens or duplicates one must also close it.
class PosixEnv final : public Env {
 public:
  // O_CLOEXEC is added to `flags`, so a program started later does not inherit the descriptor.
  Result<int> OpenAt(int directory, const std::string& name, int flags, mode_t mode) override;
  Status Close(int fd) override;
  Result<int> Duplicate(int fd) override;
  Result<FileInfo> Stat(int fd) override;
  Result<FileOrigin> Origin(int fd) override;
  Result<FileInfo> StatAt(int directory, const std::string& name) override;
  Result<std::string> ReadLink(int link) override;
  Result<std::vector<std::string>> ListDirectory(int directory) override;
  Result<std::vector<std::string>> Glob(const std::string& pattern) override;
  Status RenameNoReplace(int directory, const std::string& from, const std::string& to) override;
  Status Unlink(int directory, const std::string& name) override;
  Status MayCreateIn(int directory) override;

  // A count may be smaller than asked for, and 0 from a read means the end of the file; callers
  // that need all the bytes must loop.
  Result<size_t> Read(int fd, void* buffer, size_t count) override;
  Result<size_t> ReadAt(int fd, void* buffer, size_t count, int64_t offset) override;
  Result<size_t> Write(int fd, const void* data, size_t count) override;
  Result<size_t> WriteAt(int fd, const void* data, size_t count, int64_t offset) override;
  Result<size_t> CopyRange(int from, int64_t from_offset, int to, int64_t to_offset,
                           size_t count) override;
  Result<int64_t> Position(int fd) override;

  Status SyncData(int fd) override;
  Status Sync(int fd) override;
  // Returns nothing, as a failure here is ignored; a caller that needs the data on disk must still
  // sync.
  void StartWriteBack(int fd) override;
  Status Reserve(int fd, int64_t length) override;
  Status CollapseRange(int fd, int64_t offset, int64_t length) override;
  bool CanCollapse(int fd) override;
  Status Truncate(int fd, int64_t length) override;

  Status SetMode(int fd, mode_t mode) override;
  Status SetOwner(int fd, uid_t owner, gid_t group) override;
  Status TryLockExclusive(int fd) override;
  // Both setters change the open file description, so duplicates of `fd` are affected too.
  void SetBlocking(int fd) override;
  void KeepAccessTime(int fd) override;

  // The result is a snapshot that may be out of date at once; the second call checks each
  // descriptor against `file` again before it reads the flags.
  Result<DescriptorsByFile> FilesOpenByOthers() override;
  std::vector<ProcessName> WritersWithoutAppend(
      const FileIdentity& file, const std::vector<OtherDescriptor>& descriptors) override;
  uid_t EffectiveUser() override;
  std::optional<std::string> UserName(uid_t user) override;
  void RandomBytes(void* buffer, size_t count) override;
  int64_t Now() override;
  bool LocalTime(int64_t seconds, struct tm* result) override;
};

}  // namespace os
