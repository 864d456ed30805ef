// MemoryEnv: an os::Env over a MemoryTree, for tests. Files, directories
// and links live in memory; every call has the kernel's meaning for what
// the program uses (see env.h), and goes through a FaultPlan first, which
// can fail it, shorten it, run an event before it, or "lose power" before
// it. Hand it to the code under test as its Env.
//
//   testenv::MemoryEnv env;
//   env.tree().AddFile("/var/log/a.log", "line\n");
//   env.faults().Fail(testenv::Call::kWriteAt, "a.log", EIO);
//   ... run the code under test with `env` ...
//   env.Picture(testenv::View::kNow).File("/var/log/a.log")
//
// Beyond the kernel: directories may be made unwritable (EACCES for every
// entry made or removed there, and from MayCreateIn); the file system may
// refuse to collapse, reserve or copy (EOPNOTSUPP, EOPNOTSUPP, EXDEV); the
// clock, the user id, the device number and the block size are set by the
// test. Every file has a birth time and a generation. An owner and group
// set (SetOwner) hold at once; the pictures do not show them. Local time is UTC.
// Other processes are those a test makes open files (OpenByAnother); the
// Env's own descriptors are this process's and are never among them.
// Descriptors are numbers from 100 on, never given twice; a duplicate
// shares the open file (its position and its lock) with the original.
// Glob gives its matches last path first, so that a caller that needs
// them in order must sort them. AddSpecial's files are FIFOs that no other process opens: a read
// gives 0, they have no position (ESPIPE) and cannot be synced (EINVAL), and a non-blocking open
// for writing alone finds no reader (ENXIO).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fault_plan.h"
#include "memory_tree.h"
#include "platform/env.h"

namespace testenv {

class MemoryEnv final : public os::Env {
 public:
  MemoryEnv() = default;

  MemoryTree& tree() { return tree_; }
  const MemoryTree& tree() const { return tree_; }
  FaultPlan& faults() { return faults_; }
  const FaultPlan& faults() const { return faults_; }

  void set_block_size(int64_t size) { block_size_ = size; }
  void set_now(int64_t seconds) { now_ = seconds; }
  void set_user(uid_t user) { user_ = user; }
  // Gives `user` the name `name` in the user database (0 is "root").
  void set_user_name(uid_t user, std::string name) { user_names_[user] = std::move(name); }
  // The device number of every file: another one, as after a restart that
  // found the disks in another order.
  void set_device(dev_t device) { device_ = device; }
  void set_collapse_supported(bool supported) { collapse_supported_ = supported; }
  void set_reserve_supported(bool supported) { reserve_supported_ = supported; }
  void set_copy_supported(bool supported) { copy_supported_ = supported; }
  void SetDirectoryWritable(const std::string& path, bool writable);

  // What another process does, not counted as a call: appends `data` to
  // the regular file at `path` (as a writer in append mode does); sets its
  // content (as a truncation and a write do); renames an entry within its
  // directory.
  void AppendByAnother(const std::string& path, std::string_view data);
  void RewriteByAnother(const std::string& path, std::string_view content);
  void RenameByAnother(const std::string& from, const std::string& to);
  // Another process `pid` named `command` opens the file at `path` (a
  // final link followed) with `flags` as open(2) takes them, and holds it
  // open until EndByAnother(pid): FilesOpenByOthers lists it (its
  // descriptors are numbered from 3 on in each process), and
  // WritersWithoutAppend gives it where it writes at a position of its
  // own. Not counted as a call.
  void OpenByAnother(pid_t pid, const std::string& command, const std::string& path, int flags);
  void EndByAnother(pid_t pid);

  // The whole tree now, or as synced.
  Image Picture(View view) const { return tree_.Picture(view); }
  // The tree at the crash point (see FaultPlan::CrashBefore); empty until
  // the crash came.
  const Image& CrashPicture(View view) const {
    return view == View::kNow ? crash_now_ : crash_durable_;
  }
  // Descriptors open now.
  size_t open_descriptors() const { return open_.size(); }

  // ---- os::Env ----
  os::Result<int> OpenAt(int directory, const std::string& name, int flags, mode_t mode) override;
  os::Status Close(int fd) override;
  os::Result<int> Duplicate(int fd) override;
  os::Result<os::FileInfo> Stat(int fd) override;
  os::Result<os::FileOrigin> Origin(int fd) override;
  os::Result<os::FileInfo> StatAt(int directory, const std::string& name) override;
  os::Result<std::string> ReadLink(int link) override;
  os::Result<std::vector<std::string>> ListDirectory(int directory) override;
  os::Result<std::vector<std::string>> Glob(const std::string& pattern) override;
  os::Status RenameNoReplace(int directory, const std::string& from,
                             const std::string& to) override;
  os::Status Unlink(int directory, const std::string& name) override;
  os::Status MayCreateIn(int directory) override;

  os::Result<size_t> Read(int fd, void* buffer, size_t count) override;
  os::Result<size_t> ReadAt(int fd, void* buffer, size_t count, int64_t offset) override;
  os::Result<size_t> Write(int fd, const void* data, size_t count) override;
  os::Result<size_t> WriteAt(int fd, const void* data, size_t count, int64_t offset) override;
  os::Result<size_t> CopyRange(int from, int64_t from_offset, int to, int64_t to_offset,
                               size_t count) override;
  os::Result<int64_t> Position(int fd) override;

  os::Status SyncData(int fd) override;
  os::Status Sync(int fd) override;
  void StartWriteBack(int fd) override;
  os::Status Reserve(int fd, int64_t length) override;
  os::Status CollapseRange(int fd, int64_t offset, int64_t length) override;
  bool CanCollapse(int fd) override;
  os::Status Truncate(int fd, int64_t length) override;

  os::Status SetMode(int fd, mode_t mode) override;
  os::Status SetOwner(int fd, uid_t owner, gid_t group) override;
  os::Status TryLockExclusive(int fd) override;
  void SetBlocking(int fd) override;
  void KeepAccessTime(int fd) override;

  os::Result<os::DescriptorsByFile> FilesOpenByOthers() override;
  std::vector<os::ProcessName> WritersWithoutAppend(
      const os::FileIdentity& file, const std::vector<os::OtherDescriptor>& descriptors) override;
  uid_t EffectiveUser() override { return user_; }
  std::optional<std::string> UserName(uid_t user) override;
  void RandomBytes(void* buffer, size_t count) override;
  int64_t Now() override { return now_; }
  bool LocalTime(int64_t seconds, struct tm* result) override;

 private:
  // An open file: what every descriptor duplicated from one open shares.
  struct Open {
    Ino ino = 0;
    int flags = 0;
    int64_t position = 0;
    bool locked = false;
    std::string path;
  };

  // Counts the call with the plan; the errno to fail it with, or 0.
  int Enter(Call call, const std::string& path, std::optional<size_t>* limit = nullptr);
  const std::string& PathOf(int fd) const;
  os::FileInfo InfoOf(Ino ino) const;
  // The open file `fd`; EBADF when there is none (or it is an O_PATH one
  // and `usable` is asked for).
  os::Result<Open*> Find(int fd, bool usable);
  // The directory `directory` refers to, and its path.
  os::Result<Place> DirectoryOf(int directory) const;
  os::Result<Place> Lookup(int directory, const std::string& name, bool follow_last) const;
  std::string CallPath(int directory, const std::string& name) const;
  os::Result<size_t> ReadAtOffset(const Open& open, void* buffer, size_t count,
                                  int64_t offset) const;
  bool Readable(const Open& open) const;
  bool Writable(const Open& open) const;
  bool IsFifo(const Open& open) const;
  void Store(Inode& node, int64_t offset, const char* data, size_t count);

  MemoryTree tree_;
  FaultPlan faults_;
  std::map<int, std::shared_ptr<Open>> open_;
  // The files that other processes hold open.
  struct OpenByOther {
    os::ProcessName process;
    int fd = 0;
    Ino ino = 0;
    int flags = 0;
  };
  std::vector<OpenByOther> opened_by_others_;
  unsigned random_ = 0;
  int next_fd_ = 100;
  int64_t block_size_ = 4096;
  int64_t now_ = 0;
  uid_t user_ = 0;
  std::map<uid_t, std::string> user_names_ = {{0, "root"}};
  dev_t device_ = 1;
  bool collapse_supported_ = true;
  bool reserve_supported_ = true;
  bool copy_supported_ = true;
  Image crash_now_;
  Image crash_durable_;
};

}  // namespace testenv
