// The contract of the Env (platform/env.h), run on each Env the tests use:
// the in-memory one (tests/support/memory_env.h) and the program's POSIX
// one over a fresh directory of a real file system. Every row builds the
// same tree on each, makes the same call with the same arguments, and
// expects the same result and the same files afterwards: the kernel's
// answer is the answer, and the in-memory Env must give it too.
//
// Where the kernel's answer depends on the file system (collapsing a range,
// reserving blocks), a row says what a file system that can answers and
// what one that cannot answers, and FileSystemUnder() says which one a
// directory is on: ext4 can do both, tmpfs can reserve but not collapse
// (EOPNOTSUPP). On a file system not named there the kernel is asked once
// (a collapse of a file's first block, a reservation), its answers are
// printed, and every row is checked against them.
//
// The Envs:
//   Memory            the in-memory Env, collapsing blocks of 4 bytes;
//   MemoryNoCollapse  the in-memory Env told that its file system cannot
//                     collapse, as tmpfs cannot;
//   Posix             the POSIX Env in a directory under $TMPDIR or /tmp;
//   PosixDevShm       the POSIX Env in a directory under /dev/shm, a tmpfs
//                     on Linux (skipped, saying so, where there is none).
//
// What only the in-memory Env does (its pictures of what was synced,
// injected faults, a crash) is tested in memory_env_test.cc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory_env.h"
#include "platform/posix_env.h"
#include "test_support.h"

namespace {

using testenv::MemoryEnv;
using testenv::MemoryTree;

// An errno in a failure message by its name; 0 is success.
struct Errno {
  int value;
  // Lets EXPECT_EQ compare two errors; wrapping the int is what gives a failure message the name
  // instead of a bare number.
  bool operator==(const Errno&) const = default;
};

// googletest finds this overload through the argument's type, so it has to stay in the namespace
// of Errno.
void PrintTo(const Errno& error, std::ostream* out) {
  switch (error.value) {
    case 0:
      *out << "success";
      return;
// The name is turned into both the case label and its text. EWOULDBLOCK and EAGAIN are one number
// on Linux, so adding EAGAIN to the list would repeat a case label and not compile. An error
// outside the list prints as its number.
#define STOPPEL_ERRNO_NAME(name) \
  case name:                     \
    *out << #name;               \
    return;
      STOPPEL_ERRNO_NAME(EBADF)
      STOPPEL_ERRNO_NAME(EEXIST)
      STOPPEL_ERRNO_NAME(EINVAL)
      STOPPEL_ERRNO_NAME(EISDIR)
      STOPPEL_ERRNO_NAME(ELOOP)
      STOPPEL_ERRNO_NAME(ENAMETOOLONG)
      STOPPEL_ERRNO_NAME(ENOENT)
      STOPPEL_ERRNO_NAME(ENOTDIR)
      STOPPEL_ERRNO_NAME(ENXIO)
      STOPPEL_ERRNO_NAME(EOPNOTSUPP)
      STOPPEL_ERRNO_NAME(ESPIPE)
      STOPPEL_ERRNO_NAME(EWOULDBLOCK)
#undef STOPPEL_ERRNO_NAME
    default:
      *out << "errno " << error.value;
  }
}

// Brings a call without a value to the same type as one with a value, so a table can hold a single
// error column. Rows that expect success compare with 0, which error() has to give then.
Errno ErrorOf(const os::Status& status) {
  return Errno{status.error()};
}
template <typename T>
Errno ErrorOf(const os::Result<T>& result) {
  return Errno{result.error()};
}

// What a path of a tree leads to, seen without the Env under test (a final
// link not followed): its kind, and the content of a regular file or the
// text of a link ("" for the others).
struct Entry {
  // The kind is compared along with the text, so a link replaced by a file with the same bytes as
  // its target still counts as a change.
  os::FileKind kind = os::FileKind::kOther;
  std::string text;
  // Whole listings are compared as maps of entries, which needs equality on the entry.
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& entry, std::ostream* out) {
  // Indexed by the numeric value of os::FileKind, so the names must stand in the order of its
  // enumerators; a kind added there needs a name here or the index runs past the array.
  static constexpr const char* kKinds[] = {"file", "directory", "link", "other"};
  *out << kKinds[static_cast<int>(entry.kind)] << " \"" << testsupport::Escaped(entry.text) << "\"";
}

// What a file system does with the modes of fallocate(2) that not every
// one has.
struct FileSystem {
  // Goes into traces and the printed note only; the expected results depend on the two flags
  // below.
  std::string type;
  bool collapses = true;  // FALLOC_FL_COLLAPSE_RANGE, else EOPNOTSUPP
  bool reserves = true;   // FALLOC_FL_KEEP_SIZE, else EOPNOTSUPP
};

// A tree for the rows and the Env under test over it. Paths of the tree
// are absolute ("/d/a.log"); the tree's root is the current directory, on
// both Envs, while the stage lives.
class Stage {
 public:
  // The tests hold a stage through a pointer to this base, so deleting it must reach the derived
  // destructor, which closes descriptors and, on the kernel, removes the tree.
  virtual ~Stage() = default;

  // The reference is good while the stage lives; the Env is a member of the derived stage.
  virtual os::Env& env() = 0;
  virtual const FileSystem& file_system() const = 0;

  // ---- Building (not through the Env) ----
  virtual void Directory(const std::string& path) = 0;
  // The parent directory has to be there already, so a tree is built from the top down.
  virtual void File(const std::string& path, std::string_view content) = 0;
  // The target is stored as given, without passing through Name: a relative one works on both
  // Envs, while an absolute one would lead out of the temporary tree on the kernel's.
  virtual void Symlink(const std::string& path, const std::string& target) = 0;
  virtual void Fifo(const std::string& path) = 0;
  virtual void HardLink(const std::string& existing, const std::string& path) = 0;
  // Another process, named `command`, that opens each path (see Name)
  // with its flags and holds them open while the stage lives; its id.
  virtual pid_t OtherProcess(const std::string& command,
                             const std::vector<std::pair<std::string, int>>& opens) = 0;

  // The name to give the Env for `path`: an absolute path of the tree
  // itself in memory, under the temporary directory on the kernel's; a
  // relative name as it is.
  virtual std::string Name(const std::string& path) const = 0;

  // ---- Looking (not through the Env) ----
  virtual std::optional<Entry> Look(const std::string& path) const = 0;
  // Every entry of the tree, by path.
  virtual std::map<std::string, Entry> Listing() const = 0;

  // Gives nullopt for a missing path and for anything but a regular file, a link included, since
  // Look does not follow it. A comparison with the expected text then fails instead of reading
  // something else.
  std::optional<std::string> Content(const std::string& path) const {
    std::optional<Entry> entry = Look(path);
    if (!entry || entry->kind != os::FileKind::kRegular) return std::nullopt;
    return entry->text;
  }

  // ---- Descriptors, closed when the stage ends ----
  // Opens `path` (see Name) through the Env; -1, a failure, when it fails.
  int Open(const std::string& path, int flags, mode_t mode = 0) {
    // Goes through Name, so callers write tree paths on both Envs. The mode matters only when the
    // flags create a file.
    os::Result<int> fd = env().OpenAt(AT_FDCWD, Name(path), flags, mode);
    EXPECT_TRUE(fd.ok()) << "cannot open " << path << ": " << fd.error();
    // After a failure the test goes on with -1, which later calls refuse, so one bad open shows up
    // as ordinary failures.
    return fd.ok() ? Keep(*fd) : -1;
  }
  // Hands the descriptor over to the stage. One that was opened through the Env directly has to be
  // passed here, or be closed by the test itself.
  int Keep(int fd) {
    open_.insert(fd);
    return fd;
  }
  os::Status Close(int fd) {
    // Forgotten before the close, whatever the close returns. The number may be given out again at
    // once, and a second close at the end of the stage would then hit another open file.
    Forget(fd);
    return env().Close(fd);
  }
  // For a descriptor closed by the call under test.
  void Forget(int fd) { open_.erase(fd); }

 protected:
  // For the destructors, while the Env is there.
  void CloseAll() {
    // Calls the virtual env(), so it must run from a derived destructor: by the time the base
    // destructor runs, the derived part and its Env are gone. A failing close is ignored because
    // the tree is about to vanish anyway.
    for (int fd : open_) static_cast<void>(env().Close(fd));
    open_.clear();
  }

 private:
  // A set, so that a number kept twice is still closed once.
  std::set<int> open_;
};

// ---- The in-memory Env ----

class MemoryStage final : public Stage {
 public:
  // Small enough that a file of four blocks is 16 bytes. It must stay above 2, since the collapse
  // rows use an offset 2 bytes off a block boundary and assert that.
  static constexpr int64_t kBlock = 4;

  // The same flag sets the Env's behavior and the answers the rows expect, so the two cannot drift
  // apart. Reserving is expected to work either way.
  explicit MemoryStage(bool collapses) {
    env_.set_block_size(kBlock);
    env_.set_collapse_supported(collapses);
    file_system_ = {collapses ? "memory" : "memory that cannot collapse", collapses, true};
  }
  // The body runs before the members are destroyed, so env_ is still there to close with.
  ~MemoryStage() override { CloseAll(); }

  os::Env& env() override { return env_; }
  const FileSystem& file_system() const override { return file_system_; }

  // The builders write to the tree behind the Env, so a defect in the Env's own calls cannot bend
  // the starting state of a row.
  void Directory(const std::string& path) override { env_.tree().AddDirectory(path); }
  void File(const std::string& path, std::string_view content) override {
    env_.tree().AddFile(path, content);
  }
  void Symlink(const std::string& path, const std::string& target) override {
    env_.tree().AddSymlink(path, target);
  }
  // A special node reads as FileKind::kOther, the kind the kernel stage gives a FIFO.
  void Fifo(const std::string& path) override { env_.tree().AddSpecial(path); }
  void HardLink(const std::string& existing, const std::string& path) override {
    env_.tree().AddHardLink(existing, path);
  }
  pid_t OtherProcess(const std::string& command,
                     const std::vector<std::pair<std::string, int>>& opens) override {
    // No process is started. The numbers count up from 1000, so each call gets its own and a later
    // one is larger.
    const pid_t pid = next_pid_++;
    // Each pair becomes an open file registered under that process id, with the flags kept, since
    // the writers without O_APPEND are told apart by them.
    for (const auto& [path, flags] : opens) env_.OpenByAnother(pid, command, path, flags);
    return pid;
  }

  std::string Name(const std::string& path) const override { return path; }

  std::optional<Entry> Look(const std::string& path) const override {
    // Resolved from the root with the last link left alone, like lstat. Both an error on the way
    // and a place with no inode behind it count as no entry.
    os::Result<testenv::Place> place =
        env_.tree().Resolve(MemoryTree::kRoot, "/", path, /*follow_last=*/false);
    if (!place.ok() || !place->ino) return std::nullopt;
    return EntryOf(*place->ino);
  }

  std::map<std::string, Entry> Listing() const override {
    std::map<std::string, Entry> listing;
    // Starts with an empty prefix, so the first names become "/d" and "/fifo" and match the paths
    // of the kernel stage. The root itself is not listed there either.
    Walk(MemoryTree::kRoot, "", &listing);
    return listing;
  }

 private:
  // The content is taken for a regular file and the target for a link; the rest compare by kind
  // alone.
  Entry EntryOf(testenv::Ino ino) const {
    const testenv::Inode& node = env_.tree().at(ino);
    switch (node.kind) {
      case os::FileKind::kRegular:
        return {node.kind, node.content};
      case os::FileKind::kSymlink:
        return {node.kind, node.target};
      default:
        return {node.kind, ""};
    }
  }

  // Goes down by the kind of the inode and never through a link, so a link to a directory is
  // listed as one entry and cannot cause a loop. A file with two names appears under both.
  void Walk(testenv::Ino directory, const std::string& path,
            std::map<std::string, Entry>* listing) const {
    for (const auto& [name, ino] : env_.tree().at(directory).entries) {
      const std::string child = path + "/" + name;
      (*listing)[child] = EntryOf(ino);
      if (env_.tree().at(ino).kind == os::FileKind::kDirectory) Walk(ino, child, listing);
    }
  }

  MemoryEnv env_;
  FileSystem file_system_;
  pid_t next_pid_ = 1000;
};

// ---- The POSIX Env over the kernel ----

// The type of the file system that `directory` is on, as the mount table
// names it ("ext4", "tmpfs"); "" when the table does not say.
std::string MountType(const std::string& directory) {
  struct stat st;
  // Without a device number nothing can be looked up; the empty type makes the caller fall back to
  // asking the kernel.
  if (::stat(directory.c_str(), &st) != 0) return "";
  // The mount table identifies a mount by its device as major:minor, for example 8:2, which is its
  // third field.
  const std::string numbers_wanted =
      std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    fields >> id >> parent >> numbers;
    // The number of optional fields before " - " varies, so the type is found behind that
    // separator and not by counting. In "25 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" the third
    // field is 8:2 and the first word after the dash is ext4.
    const size_t dash = line.find(" - ");
    // A line for another device, or one without the separator, is passed over; the first match
    // decides.
    if (numbers != numbers_wanted || dash == std::string::npos) continue;
    std::istringstream rest(line.substr(dash + 3));
    std::string type;
    rest >> type;
    return type;
  }
  return "";
}

// What the file system under `directory` does with the modes of
// fallocate(2) that vary. ext4 (files mapped by extents, as it makes them)
// collapses whole blocks before a file's end and reserves; tmpfs reserves
// and refuses to collapse. Any other file system is asked: a collapse of
// the first of a file's two blocks, a reservation.
FileSystem FileSystemUnder(const std::string& directory) {
  // Answers stated here are held against the kernel by the rows themselves: a wrong entry makes
  // the collapse or reserve test fail.
  struct Known {
    const char* type;
    bool collapses, reserves;
  };
  static constexpr Known kKnown[] = {
      {"ext4", true, true},
      {"tmpfs", false, true},
  };
  // Static, so it lasts over all stages of the run. A stage is made for nearly every row, and the
  // probe and its printed note should come once per device.
  static std::map<dev_t, FileSystem> seen;  // by device: each is looked at once
  struct stat st;
  EXPECT_EQ(::stat(directory.c_str(), &st), 0) << directory;
  if (auto it = seen.find(st.st_dev); it != seen.end()) return it->second;
  const std::string type = MountType(directory);
  for (const Known& known : kKnown) {
    // Stores the answer under the device and returns it in one step; the probe below is reached
    // just for types outside the table.
    if (type == known.type) return seen[st.st_dev] = {type, known.collapses, known.reserves};
  }

  // Both flags start as false, so a probe that cannot be made leaves the rows expecting
  // EOPNOTSUPP.
  FileSystem answer{type.empty() ? "an unnamed file system" : type, false, false};
  const std::string probe = directory + "/probe";
  // O_EXCL makes sure that the probe is a new file, so no existing content is written over.
  const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0) << "cannot make " << probe;
  // Returned without being remembered, so the next stage on this device tries again.
  if (fd < 0) return answer;
  // Fills st anew from the probe itself, because the lengths below must be in the block size of
  // the file that is asked about.
  EXPECT_EQ(::fstat(fd, &st), 0);
  // Two blocks, because a collapse must end before the end of the file. With a single block the
  // kernel would answer EINVAL even where it can collapse.
  const std::string two_blocks(static_cast<size_t>(2 * st.st_blksize), 'x');
  EXPECT_EQ(::write(fd, two_blocks.data(), two_blocks.size()),
            static_cast<ssize_t>(two_blocks.size()));
  // Success is yes and EOPNOTSUPP is no. Any other errno is reported as a failure and counted as
  // no, since the rows have no column for a third answer.
  auto ask = [&](int mode, off_t length) {
    if (::fallocate(fd, mode, 0, length) == 0) return true;
    EXPECT_EQ(Errno{errno}, Errno{EOPNOTSUPP}) << "an answer that env.h does not allow";
    return false;
  };
  answer.collapses = ask(FALLOC_FL_COLLAPSE_RANGE, st.st_blksize);
  // The collapse has left at most two blocks, so four reach past the end of the file;
  // FALLOC_FL_KEEP_SIZE allows that without growing it.
  answer.reserves = ask(FALLOC_FL_KEEP_SIZE, 4 * st.st_blksize);
  ::close(fd);
  ::unlink(probe.c_str());
  std::cout << "[   NOTE   ] " << directory << " is on " << answer.type
            << ", whose answers the contract does not state; the kernel says it "
            << (answer.collapses ? "collapses" : "cannot collapse") << " and "
            << (answer.reserves ? "reserves" : "cannot reserve") << "\n";
  return seen[st.st_dev] = answer;
}

class PosixStage final : public Stage {
 public:
  // The probe of the file system runs in the new directory and removes its file again, so the tree
  // starts out empty. Only then does the process move in.
  explicit PosixStage(const std::filesystem::path& parent) : directory_(parent) {
    root_ = directory_.path();
    file_system_ = FileSystemUnder(root_);
    // A descriptor brings the process back even if the old directory was renamed meanwhile; O_PATH
    // needs no permission to read it.
    previous_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(previous_, 0);
    // Makes relative names such as "d/a.log" start at the tree's root. The current directory
    // belongs to the whole process, so a test keeps one stage at a time: a second one would
    // redirect the relative names of the first.
    EXPECT_EQ(::chdir(root_.c_str()), 0) << root_;
  }
  ~PosixStage() override {
    // The descriptors go first, while env_ is still there to close them.
    CloseAll();
    // Each pipe is closed before its process is waited for. In the other order the wait would
    // never return, because the child reads until that pipe ends. Waiting also collects the child,
    // so no zombie is left.
    for (const auto& [pid, hold] : others_) {
      ::close(hold);  // the process sees the end of its pipe and ends
      ::waitpid(pid, nullptr, 0);
    }
    // The process leaves the tree before the members are destroyed and the directory is removed.
    EXPECT_EQ(::fchdir(previous_), 0);
    ::close(previous_);
  }

  os::Env& env() override { return env_; }
  const FileSystem& file_system() const override { return file_system_; }

  void Directory(const std::string& path) override {
    // A failure is recorded and building goes on; the rows that need the directory then fail with
    // their own messages.
    EXPECT_EQ(::mkdir(Name(path).c_str(), 0755), 0) << path;
  }
  void File(const std::string& path, std::string_view content) override {
    std::ofstream out(Name(path), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closed before the state is looked at, since the last bytes are flushed by the close and an
    // error there would be missed otherwise.
    out.close();
    EXPECT_TRUE(out.good()) << path;
  }
  void Symlink(const std::string& path, const std::string& target) override {
    EXPECT_EQ(::symlink(target.c_str(), Name(path).c_str()), 0) << path;
  }
  void Fifo(const std::string& path) override {
    EXPECT_EQ(::mkfifo(Name(path).c_str(), 0600), 0) << path;
  }
  void HardLink(const std::string& existing, const std::string& path) override {
    EXPECT_EQ(::link(Name(existing).c_str(), Name(path).c_str()), 0) << path;
  }
  // A child that keeps none of this process's descriptors but its two
  // pipes, opens the files, says so, and waits until its pipe is closed.
  pid_t OtherProcess(const std::string& command,
                     const std::vector<std::pair<std::string, int>>& opens) override {
    // The child reports through ready and waits on hold. Both are close-on-exec, and the child
    // closes what it does not need by hand, as it runs no exec.
    int ready[2], hold[2];
    EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    // The full names are built before the fork, which leaves the child with little more than
    // system calls to make.
    std::vector<std::pair<std::string, int>> named;
    for (const auto& [path, flags] : opens) named.emplace_back(Name(path), flags);
    const pid_t pid = ::fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
      // The pipe ends move to 0 and 1 so that everything from 3 up can be closed in one call. That
      // takes along the copies of the write ends of hold, this child's and earlier ones'. If they
      // stayed open, a child would never see its pipe end and the destructor would wait forever.
      if (::dup2(hold[0], 0) < 0 || ::dup2(ready[1], 1) < 0) ::_exit(1);
      ::close_range(3, ~0U, 0);
      ::prctl(PR_SET_NAME, command.c_str());
      // Opened after the sweep, so what this process holds is exactly the list given. The kernel
      // keeps at most 15 bytes of the name set just before; the 14 of stoppel-second fit.
      for (const auto& [path, flags] : named) {
        if (::open(path.c_str(), flags, 0600) < 0) ::_exit(1);
      }
      char byte = 'r';
      // Sent after the last open, so the parent does not look for the descriptors before they are
      // there.
      if (::write(1, &byte, 1) != 1) ::_exit(1);
      // Nothing is ever written to this pipe; the read returns 0 when the parent closes its end.
      // The child leaves by _exit, because an ordinary exit could run cleanup that belongs to the
      // parent.
      while (::read(0, &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char byte = 0;
    // Blocks until the child reports. The parent has closed its own copy of the write end, so a
    // child that died early gives 0 bytes here instead of a wait without end.
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << command << " could not open its files";
    ::close(ready[0]);
    // The write end is kept open on purpose: it is what holds the child alive until the destructor
    // closes it.
    others_.emplace_back(pid, hold[1]);
    return pid;
  }

  std::string Name(const std::string& path) const override {
    // "/d/a.log" gets the temporary root in front. A relative name stays as it is and works
    // through the current directory, and the empty name stays empty so that the kernel itself can
    // refuse it.
    return !path.empty() && path[0] == '/' ? root_ + path : path;
  }

  std::optional<Entry> Look(const std::string& path) const override { return EntryAt(Name(path)); }

  std::map<std::string, Entry> Listing() const override {
    std::map<std::string, Entry> listing;
    // By default the iterator lists a link to a directory without entering it, the same rule as
    // the walk over the in-memory tree.
    for (const auto& item : std::filesystem::recursive_directory_iterator(root_)) {
      const std::string full = item.path().string();
      std::optional<Entry> entry = EntryAt(full);
      // Cutting off the root turns the full path back into the tree's own, so the listings of both
      // kinds of stage have the same keys.
      if (entry) listing[full.substr(root_.size())] = *entry;
    }
    return listing;
  }

 private:
  static std::optional<Entry> EntryAt(const std::string& full) {
    struct stat st;
    // lstat, so a link is reported as itself, even a dangling one.
    if (::lstat(full.c_str(), &st) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return Entry{os::FileKind::kRegular, testsupport::ReadAll(full)};
    if (S_ISDIR(st.st_mode)) return Entry{os::FileKind::kDirectory, ""};
    if (S_ISLNK(st.st_mode)) {
      // The form with an error code returns an empty path on failure instead of throwing out of a
      // test.
      std::error_code error;
      return Entry{os::FileKind::kSymlink, std::filesystem::read_symlink(full, error).string()};
    }
    // A FIFO is not opened: reading one without a writer could block the whole run.
    return Entry{os::FileKind::kOther, ""};
  }

  // Members are destroyed in reverse order, so standing first makes this the last to go; moving it
  // down would remove the tree while later members still exist.
  testsupport::TempDir directory_;  // removed last, after the descriptors are closed
  std::string root_;
  os::PosixEnv env_;
  FileSystem file_system_;
  // Stays open while the stage lives, to find the way back at its end.
  int previous_ = -1;                          // the current directory before
  std::vector<std::pair<pid_t, int>> others_;  // other processes and their pipes
};

// ---- The Envs the rows run on ----

struct EnvUnderTest {
  const char* name;
  // A factory and not a stage, because nearly every row wants an untouched tree and the table is
  // built before any test runs.
  std::unique_ptr<Stage> (*make)();
  // Why this Env cannot be had here; nullptr when it can.
  const char* (*missing)();
};

// Without this, googletest would print the parameter as raw bytes.
void PrintTo(const EnvUnderTest& env, std::ostream* out) {
  *out << env.name;
}

// Nothing is missing, so the test always runs.
const char* Always() {
  return nullptr;
}

const char* WithoutDevShm() {
  std::error_code error;
  // The directory must exist and let this user create entries, which takes both write and search
  // permission. The error code keeps a failed look from throwing.
  if (!std::filesystem::is_directory("/dev/shm", error) || ::access("/dev/shm", W_OK | X_OK) != 0) {
    return "no /dev/shm to write in here";
  }
  return nullptr;
}

// Each row runs every test of the fixture, so another Env needs just a Stage and a line here. The
// lambdas capture nothing, which is what lets them convert to plain function pointers.
const EnvUnderTest kEnvs[] = {
    {"Memory", [] { return std::unique_ptr<Stage>(new MemoryStage(true)); }, Always},
    {"MemoryNoCollapse", [] { return std::unique_ptr<Stage>(new MemoryStage(false)); }, Always},
    {"Posix",
     [] { return std::unique_ptr<Stage>(new PosixStage(std::filesystem::temp_directory_path())); },
     Always},
    {"PosixDevShm", [] { return std::unique_ptr<Stage>(new PosixStage("/dev/shm")); },
     WithoutDevShm},
};

class EnvContract : public ::testing::TestWithParam<EnvUnderTest> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no stage is made where it could not be.
    if (const char* why = GetParam().missing()) GTEST_SKIP() << why;
  }

  std::unique_ptr<Stage> NewStage() const { return GetParam().make(); }

  // The tree of the opening and naming rows: /d/a.log ("abc"), /d/link ->
  // a.log, /d/dangling -> nowhere, /d/sub/, one file named /d/two and
  // /d/sub/two ("two"), /fifo.
  std::unique_ptr<Stage> NewTree() const {
    // Parents come before children and the file before its second name, since the kernel stage
    // builds with plain system calls. Tests rely on details of this tree: /d/sub holds one entry,
    // and the link texts are 5 and 7 bytes long.
    std::unique_ptr<Stage> stage = NewStage();
    stage->Directory("/d");
    stage->File("/d/a.log", "abc");
    stage->Symlink("/d/link", "a.log");
    stage->Symlink("/d/dangling", "nowhere");
    stage->Directory("/d/sub");
    stage->File("/d/two", "two");
    stage->HardLink("/d/two", "/d/sub/two");
    stage->Fifo("/fifo");
    return stage;
  }
};

INSTANTIATE_TEST_SUITE_P(Envs, EnvContract, ::testing::ValuesIn(kEnvs),
                         [](const ::testing::TestParamInfo<EnvUnderTest>& info) {
                           // The name becomes part of the test's name, so it has to be unique and
                           // made of letters and digits.
                           return std::string(info.param.name);
                         });

// ---- Names ----

TEST_P(EnvContract, OpensAsTheKernelDoes) {
  struct Case {
    const char* what;
    std::string name;
    int flags;
    int error;                                   // 0: opened
    os::FileKind kind = os::FileKind::kRegular;  // what was opened
    // Required in every row that opens something, which the loop asserts. For a file reached
    // through a link it names the file, because the comparison does not follow a last link.
    const char* same_as = nullptr;               // the entry of the file opened
    std::string a_log_after = "abc";             // /d/a.log afterwards
  };
  constexpr auto kFile = os::FileKind::kRegular;
  constexpr auto kDirectory = os::FileKind::kDirectory;
  // Some rows fix an order of checks: O_EXCL meets the name of a dangling link and gives EEXIST
  // without following it. O_PATH makes the kernel ignore O_CREAT and O_TRUNC, so a missing name
  // stays missing and the content stays whole.
  const Case cases[] = {
      {"a file", "/d/a.log", O_RDONLY, 0, kFile, "/d/a.log"},
      {"a relative name from the root", "d/a.log", O_RDWR, 0, kFile, "/d/a.log"},
      {"through a link", "/d/link", O_RDONLY, 0, kFile, "/d/a.log"},
      {"a link without following it", "/d/link", O_RDONLY | O_NOFOLLOW, ELOOP},
      {"a link itself as a path", "/d/link", O_PATH | O_NOFOLLOW, 0, os::FileKind::kSymlink,
       "/d/link"},
      {"a dangling link", "/d/dangling", O_RDONLY, ENOENT},
      {"a missing file", "/d/missing", O_RDONLY, ENOENT},
      {"in a missing directory", "/x/a.log", O_RDONLY, ENOENT},
      {"a file as a directory", "/d/a.log/x", O_RDONLY, ENOTDIR},
      {"a file's name ending in a slash", "/d/a.log/", O_RDONLY, ENOTDIR},
      {"a file with O_DIRECTORY", "/d/a.log", O_RDONLY | O_DIRECTORY, ENOTDIR},
      {"a directory for reading", "/d/sub", O_RDONLY | O_DIRECTORY, 0, kDirectory, "/d/sub"},
      {"a directory's name ending in a slash", "/d/sub/", O_RDONLY, 0, kDirectory, "/d/sub"},
      {"a directory for writing", "/d/sub", O_RDWR, EISDIR},
      {"a directory with O_CREAT", "/d/sub", O_RDONLY | O_CREAT, EISDIR},
      {"dot-dot", "/d/sub/..", O_PATH | O_DIRECTORY, 0, kDirectory, "/d"},
      {"a new file", "/d/new", O_RDWR | O_CREAT | O_EXCL, 0, kFile, "/d/new"},
      {"a new file in a missing directory", "/x/new", O_RDWR | O_CREAT, ENOENT},
      {"a new name ending in a slash", "/d/new/", O_RDWR | O_CREAT, EISDIR},
      {"a new name, path only", "/d/new", O_PATH | O_CREAT, ENOENT},
      {"an existing name, exclusively", "/d/a.log", O_RDWR | O_CREAT | O_EXCL, EEXIST},
      {"a link's name, exclusively", "/d/dangling", O_RDWR | O_CREAT | O_EXCL, EEXIST},
      {"emptied for writing", "/d/a.log", O_WRONLY | O_TRUNC, 0, kFile, "/d/a.log", ""},
      {"emptied even for reading, as on Linux", "/d/a.log", O_RDONLY | O_TRUNC, 0, kFile,
       "/d/a.log", ""},
      {"not emptied through a path", "/d/a.log", O_PATH | O_TRUNC, 0, kFile, "/d/a.log"},
      {"a FIFO", "/fifo", O_RDONLY | O_NONBLOCK, 0, os::FileKind::kOther, "/fifo"},
      {"a FIFO for writing, without a reader", "/fifo", O_WRONLY | O_NONBLOCK, ENXIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new tree for each row, since some rows create or empty a file and would change what the
    // next one finds.
    std::unique_ptr<Stage> stage = NewTree();
    os::Env& env = stage->env();
    const std::map<std::string, Entry> before = stage->Listing();
    os::Result<int> fd = env.OpenAt(AT_FDCWD, stage->Name(c.name), c.flags, 0600);
    // Kept even if the row expected a failure, so an unexpected success does not leak its
    // descriptor.
    if (fd.ok()) stage->Keep(*fd);
    EXPECT_EQ(ErrorOf(fd), Errno{c.error});
    EXPECT_EQ(stage->Content("/d/a.log"), c.a_log_after);
    if (c.error != 0) {
      // This catches an Env that creates or truncates first and finds the error afterwards.
      EXPECT_EQ(stage->Listing(), before) << "a failed open changed the tree";
      continue;
    }
    if (!fd.ok()) continue;
    ASSERT_NE(c.same_as, nullptr);
    os::Result<os::FileInfo> info = env.Stat(*fd);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->kind, c.kind);
    os::Result<os::FileInfo> entry = env.StatAt(AT_FDCWD, stage->Name(c.same_as));
    ASSERT_TRUE(entry.ok()) << entry.error();
    // The identity is compared, not the content: /d/new is empty like other new files, and only
    // the id shows that the descriptor belongs to that very entry.
    EXPECT_EQ(info->id, entry->id) << "not the file of " << c.same_as;
  }
}

TEST_P(EnvContract, TellsWhatANameLeadsToWithoutFollowingALastLink) {
  struct Case {
    const char* what;
    std::string name;
    int error;
    os::FileKind kind = os::FileKind::kRegular;
    // A directory's size and link count differ between file systems, so those rows leave the
    // defaults and the checks are passed over.
    int64_t size = -1;   // -1: the file system's own (a directory's)
    uint64_t links = 0;  // 0: the file system's own (a directory's)
    const char* same_as = nullptr;
  };
  // The size of a link is the length of its text: 5 for "a.log", 7 for "nowhere". On the way to a
  // further name a link is followed, hence ENOTDIR through the link to a file and ENOENT through
  // the dangling one.
  const Case cases[] = {
      {"a file", "/d/a.log", 0, os::FileKind::kRegular, 3, 1},
      {"a file with two names", "/d/two", 0, os::FileKind::kRegular, 3, 2, "/d/sub/two"},
      {"a link", "/d/link", 0, os::FileKind::kSymlink, 5, 1},
      {"a dangling link", "/d/dangling", 0, os::FileKind::kSymlink, 7, 1},
      {"a directory", "/d/sub", 0, os::FileKind::kDirectory},
      {"a FIFO", "/fifo", 0, os::FileKind::kOther, 0, 1},
      {"through dot-dot", "d/sub/../a.log", 0, os::FileKind::kRegular, 3, 1, "/d/a.log"},
      {"a missing name", "/d/missing", ENOENT},
      {"nothing", "", ENOENT},
      {"a file as a directory", "/d/a.log/x", ENOTDIR},
      {"through a link to a file", "/d/link/x", ENOTDIR},
      {"through a dangling link", "/d/dangling/x", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Stage> stage = NewTree();
    os::Result<os::FileInfo> info = stage->env().StatAt(AT_FDCWD, stage->Name(c.name));
    EXPECT_EQ(ErrorOf(info), Errno{c.error});
    // A row that expects an error has nothing more to compare, and an unexpected error has been
    // recorded just above.
    if (c.error != 0 || !info.ok()) continue;
    EXPECT_EQ(info->kind, c.kind);
    if (c.size >= 0) {
      EXPECT_EQ(info->size, c.size);
    }
    if (c.links != 0) {
      EXPECT_EQ(info->links, c.links);
    }
    if (c.same_as != nullptr) {
      os::Result<os::FileInfo> other = stage->env().StatAt(AT_FDCWD, stage->Name(c.same_as));
      ASSERT_TRUE(other.ok()) << other.error();
      EXPECT_EQ(info->id, other->id);
    }
  }
}

TEST_P(EnvContract, ReadsALinksTextThroughItsPathDescriptor) {
  struct Case {
    const char* what;
    std::string target;
  };
  // The targets are read as text and never opened, so they need not exist. 1000 bytes is below the
  // kernel's limit for a path but long enough to need more than a small fixed buffer.
  const Case cases[] = {
      {"a relative target", "a.log"},
      {"an absolute target", "/var/log/a.log"},
      {"a dangling target", "nowhere"},
      {"a text longer than a first guess", std::string(1000, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Stage> stage = NewStage();
    stage->Symlink("/link", c.target);
    // O_NOFOLLOW alone would fail with ELOOP; together with O_PATH it gives a descriptor of the
    // link itself.
    const int link = stage->Open("/link", O_PATH | O_NOFOLLOW);
    EXPECT_EQ(stage->env().ReadLink(link), c.target);
  }
}

TEST_P(EnvContract, RenamesWithinADirectoryWithoutReplacing) {
  struct Case {
    const char* what;
    std::string from, to;  // in /d
    int error;
  };
  // Every occupied target gives EEXIST, even the name itself and a dangling link, where a plain
  // rename would succeed. This is what keeps a rename from destroying a file.
  const Case cases[] = {
      {"a file to a free name", "a.log", "b.log", 0},
      {"a link itself, not what it leads to", "link", "moved", 0},
      {"a directory", "sub", "sub2", 0},
      {"into a subdirectory", "a.log", "sub/a.log", 0},
      {"onto a file", "a.log", "two", EEXIST},
      {"onto itself", "a.log", "a.log", EEXIST},
      {"onto a dangling link", "a.log", "dangling", EEXIST},
      {"onto a directory", "a.log", "sub", EEXIST},
      {"a missing name", "missing", "b.log", ENOENT},
      {"into a missing directory", "a.log", "missing/a.log", ENOENT},
      {"through a file", "a.log", "two/x", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Stage> stage = NewTree();
    const int directory = stage->Open("/d", O_PATH | O_DIRECTORY);
    // Taken before the call and then edited for a success. A row with an error leaves it alone,
    // which demands an unchanged tree.
    std::map<std::string, Entry> expected = stage->Listing();
    if (c.error == 0) {
      // The entry moves, with everything under it.
      const std::string from = "/d/" + c.from, to = "/d/" + c.to;
      std::map<std::string, Entry> moved;
      for (auto it = expected.begin(); it != expected.end();) {
        // The slash in the prefix matters: moving /d/sub must take /d/sub/two along but not a
        // neighbor whose name merely begins with sub.
        if (it->first == from || it->first.starts_with(from + "/")) {
          // The rest of the path is put behind the new name: /d/sub/two with sub renamed to sub2
          // becomes /d/sub2 plus /two. The results are collected apart, so the loop does not meet
          // entries it has already moved.
          moved[to + it->first.substr(from.size())] = it->second;
          it = expected.erase(it);
        } else {
          ++it;
        }
      }
      expected.merge(moved);
    }
    EXPECT_EQ(ErrorOf(stage->env().RenameNoReplace(directory, c.from, c.to)), Errno{c.error});
    EXPECT_EQ(stage->Listing(), expected);
  }
}

TEST_P(EnvContract, UnlinksAnEntryButNeverADirectory) {
  struct Case {
    const char* what;
    std::string name;  // relative to the root
    int error;
  };
  // A directory gives EISDIR, the answer of Linux, not the EPERM that POSIX names. Removing one of
  // two names must leave the other with its content.
  const Case cases[] = {
      {"a file", "d/a.log", 0},
      {"one of a file's two names", "d/two", 0},
      {"a link, not what it leads to", "d/link", 0},
      {"a dangling link", "d/dangling", 0},
      {"a FIFO", "fifo", 0},
      {"a directory", "d/sub", EISDIR},
      {"dot-dot", "d/sub/..", EISDIR},
      {"a missing name", "d/missing", ENOENT},
      {"a file's name ending in a slash", "d/a.log/", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Stage> stage = NewTree();
    std::map<std::string, Entry> expected = stage->Listing();
    // The name is passed to the Env relative to the root, while listings have absolute keys, hence
    // the slash.
    if (c.error == 0) expected.erase("/" + c.name);
    EXPECT_EQ(ErrorOf(stage->env().Unlink(AT_FDCWD, c.name)), Errno{c.error});
    EXPECT_EQ(stage->Listing(), expected);
  }
}

TEST_P(EnvContract, MakesAFileOfItsUserWithTheModeAsked) {
  std::unique_ptr<Stage> stage = NewTree();
  os::Env& env = stage->env();
  const int directory = stage->Open("/d", O_PATH | O_DIRECTORY);
  os::Result<int> made = env.OpenAt(directory, "new", O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(made.ok()) << made.error();
  const int fd = stage->Keep(*made);
  os::Result<os::FileInfo> info = env.Stat(fd);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->kind, os::FileKind::kRegular);
  EXPECT_EQ(info->size, 0);
  EXPECT_EQ(info->links, 1u);
  // The owner of a new file is the effective user, so the test holds for root and for others
  // alike.
  EXPECT_EQ(info->owner, env.EffectiveUser());
  EXPECT_EQ(info->permissions, 0600u);  // a umask takes nothing from the owner's bits
  // Changed through the open descriptor. The write that follows still works, since access was
  // settled when the file was opened.
  EXPECT_EQ(env.SetMode(fd, 0640), os::Status());
  EXPECT_EQ(env.Write(fd, "hello", 5), size_t{5});
  os::Result<os::FileInfo> entry = env.StatAt(directory, "new");
  ASSERT_TRUE(entry.ok()) << entry.error();
  // Descriptor and directory entry must lead to one file, and the new mode and size must show
  // through the name as well.
  EXPECT_EQ(entry->id, info->id);
  EXPECT_EQ(entry->permissions, 0640u);
  EXPECT_EQ(entry->size, 5);
  EXPECT_EQ(env.RenameNoReplace(directory, "new", "renamed"), os::Status());
  os::Result<os::FileInfo> renamed = env.StatAt(directory, "renamed");
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ(renamed->id, info->id);  // the same file under its new name
  // Asks whether entries may be made in the directory, through a descriptor that was opened as a
  // path only.
  EXPECT_EQ(env.MayCreateIn(directory), os::Status());
}

TEST_P(EnvContract, GivesAFileToAnOwnerAndGroupAsRoot) {
  std::unique_ptr<Stage> stage = NewTree();
  os::Env& env = stage->env();
  // The user comes from the Env under test, so a run without root may still check an Env that
  // reports user 0.
  if (env.EffectiveUser() != 0) GTEST_SKIP() << "only root gives a file away";
  const int fd = stage->Open("/d/a.log", O_RDWR);
  // Numbers that need not belong to an account: the kernel stores owner and group as plain ids.
  EXPECT_EQ(env.SetOwner(fd, 4321, 8765), os::Status());
  os::Result<os::FileInfo> info = env.Stat(fd);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->owner, 4321u);
  EXPECT_EQ(info->group, 8765u);
  // -1 leaves each as it is.
  EXPECT_EQ(env.SetOwner(fd, static_cast<uid_t>(-1), 7), os::Status());
  info = env.Stat(fd);
  ASSERT_TRUE(info.ok()) << info.error();
  // The owner passed as -1 is untouched while the group changes, so the two must be applied
  // independently.
  EXPECT_EQ(info->owner, 4321u);
  EXPECT_EQ(info->group, 7u);
}

TEST_P(EnvContract, NamesTheUsersOfTheUserDatabase) {
  std::unique_ptr<Stage> stage = NewTree();
  os::Env& env = stage->env();
  // User 0 has this name on an ordinary Linux system; an unknown id must give no name at all and
  // not an empty one.
  EXPECT_EQ(env.UserName(0), std::optional<std::string>("root"));
  // A user id that no system gives out.
  EXPECT_EQ(env.UserName(4000000000u), std::nullopt);
}

TEST_P(EnvContract, GivesAnOriginThatARenameKeepsAndALaterFileDoesNotShare) {
  std::unique_ptr<Stage> stage = NewTree();
  os::Env& env = stage->env();
  const int directory = stage->Open("/d", O_PATH | O_DIRECTORY);
  os::Result<int> made = env.OpenAt(directory, "first", O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(made.ok()) << made.error();
  // Not handed to the stage, because the test closes this one itself further down.
  const int first = *made;
  os::Result<os::FileOrigin> origin = env.Origin(first);
  os::Result<os::FileInfo> info = env.Stat(first);
  ASSERT_TRUE(origin.ok() && info.ok());
  EXPECT_EQ(origin->inode, static_cast<uint64_t>(info->id.inode));
  EXPECT_TRUE(origin->has_birth);  // ext4 and tmpfs keep one; so does the memory Env
  // A rename, and a path descriptor of the file, give the same origin; the
  // generation needs a descriptor that the ioctl accepts.
  ASSERT_EQ(env.RenameNoReplace(directory, "first", "renamed"), os::Status());
  const int path = stage->Open("/d/renamed", O_PATH | O_NOFOLLOW);
  os::Result<os::FileOrigin> by_path = env.Origin(path);
  ASSERT_TRUE(by_path.ok()) << by_path.error();
  // The origin by path has no generation, yet it must match one that may have it: a part missing
  // on one side may not count as a difference.
  EXPECT_TRUE(os::SameOrigin(*origin, *by_path));
  EXPECT_FALSE(by_path->has_generation);
  // A file made after the first is gone, whatever inode number it gets, is
  // another file.
  ASSERT_EQ(env.Close(first), os::Status());
  ASSERT_EQ(env.Unlink(directory, "renamed"), os::Status());
  // A file system may give the inode number of a removed file to the next one, so the number alone
  // does not tell the two files apart.
  made = env.OpenAt(directory, "second", O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(made.ok()) << made.error();
  const int second = stage->Keep(*made);
  os::Result<os::FileOrigin> later = env.Origin(second);
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_FALSE(os::SameOrigin(*origin, *later));
  EXPECT_EQ(env.Origin(-1).error(), EBADF);
}

TEST_P(EnvContract, ListsTheNamesOfADirectory) {
  std::unique_ptr<Stage> stage = NewTree();
  os::Env& env = stage->env();
  // The kernel reads no entries through an O_PATH descriptor, so the Env has to get at the
  // directory in another way; the test demands that such a descriptor be enough.
  const int directory = stage->Open("/d", O_PATH | O_DIRECTORY);
  os::Result<std::vector<std::string>> names = env.ListDirectory(directory);
  ASSERT_TRUE(names.ok()) << names.error();
  // A directory has no promised order, so the names are sorted here. The expected list also shows
  // that "." and ".." are left out.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a.log", "dangling", "link", "sub", "two"}));
  const int file = stage->Open("/d/a.log", O_RDONLY);
  // A descriptor that is no directory is an error and not an empty list.
  EXPECT_EQ(ErrorOf(env.ListDirectory(file)), Errno{ENOTDIR});
  const int empty = stage->Open("/d/sub", O_RDONLY | O_DIRECTORY);
  // The second name of /d/two stands in this directory, so the list has one entry. It also shows
  // that a descriptor open for reading works as well as a path one.
  EXPECT_EQ(env.ListDirectory(empty), (std::vector<std::string>{"two"}));
}

TEST_P(EnvContract, GlobsAsTheLibraryDoes) {
  std::unique_ptr<Stage> stage = NewStage();
  stage->Directory("/g");
  // One name holds a star itself, so that an escaped star in a pattern can be told from a
  // wildcard.
  for (const char* name : {"a.log", "b.log", ".hidden.log", "c.txt", "x*y.log"}) {
    stage->File(std::string("/g/") + name, "");
  }
  stage->Symlink("/g/link.log", "a.log");
  stage->Symlink("/g/dangling.log", "nowhere");
  stage->Symlink("/g/to-sub", "sub");
  stage->Directory("/g/sub");
  stage->File("/g/sub/d.log", "");
  struct Case {
    const char* what;
    std::string pattern;  // an absolute one as the tree names it (Stage::Name)
    // To be written in sorted order: the result is sorted before the comparison, this list is not.
    // Prefixing the same root to each path keeps the order.
    std::vector<std::string> matches;
  };
  const std::vector<Case> cases = {
      {"a star: files, links and dangling links, no dotfile",
       "/g/*.log",
       {"/g/a.log", "/g/b.log", "/g/dangling.log", "/g/link.log", "/g/x*y.log"}},
      {"one character", "/g/?.log", {"/g/a.log", "/g/b.log"}},
      {"a set", "/g/[bc].*", {"/g/b.log", "/g/c.txt"}},
      {"a dotfile by its dot", "/g/.h*", {"/g/.hidden.log"}},
      {"a dot and a star: the directory and its parent too",
       "/g/.*",
       {"/g/.", "/g/..", "/g/.hidden.log"}},
      {"a star in a directory's name, a link to one followed",
       "/g/*/*.log",
       {"/g/sub/d.log", "/g/to-sub/d.log"}},
      {"a star taken as it is", "/g/x\\*y.log", {"/g/x*y.log"}},
      {"no wildcard: an entry that exists", "/g/dangling.log", {"/g/dangling.log"}},
      {"no wildcard: none", "/g/none.log", {}},
      {"nothing matches", "/g/*.none", {}},
      {"no such directory", "/none/*.log", {}},
      {"a file on the way", "/g/c.txt/*", {}},
      {"a NUL byte", std::string("/g/*\0.log", 8), {}},
  };
  // One stage serves all rows, because matching changes nothing in the tree.
  for (const Case& c : cases) {
    os::Result<std::vector<std::string>> got = stage->env().Glob(stage->Name(c.pattern));
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
    std::vector<std::string> expected;
    for (const std::string& path : c.matches) expected.push_back(stage->Name(path));
    std::sort(got->begin(), got->end());
    EXPECT_EQ(*got, expected) << c.what;
  }
  // A relative pattern gives relative paths.
  EXPECT_EQ(stage->env().Glob("g/*.txt"), (std::vector<std::string>{"g/c.txt"}));
  // The pattern is longer than any path may be; the Env must report that and not pass it off as no
  // match.
  EXPECT_EQ(ErrorOf(stage->env().Glob("g/" + std::string(PATH_MAX, 'x') + "*")),
            Errno{ENAMETOOLONG});
}

// ---- Descriptors of every kind, and the calls on them ----

TEST_P(EnvContract, RefusesCallsThatADescriptorDoesNotAllow) {
  // These values index both the descriptor table and the errors of each row, so all three keep one
  // order. kColumns has to stay last, as it is the count.
  enum Column {
    kReadOnly,
    kWriteOnly,
    kReadWrite,
    kAppending,
    kDirectory,
    kPathToFile,
    kPathToLink,
    kFifo,
    kClosed,
    kColumns
  };
  struct Descriptor {
    const char* what;
    const char* path;
    int flags;
  };
  // The last one is opened like any other and closed again before the call, so its number was
  // valid once and is not now.
  const Descriptor descriptors[kColumns] = {
      {"a file open for reading", "/f", O_RDONLY},
      {"a file open for writing", "/f", O_WRONLY},
      {"a file open for both", "/f", O_RDWR},
      {"a file open for appending", "/f", O_WRONLY | O_APPEND},
      {"a directory", "/d", O_RDONLY | O_DIRECTORY},
      {"a file's path", "/f", O_PATH},
      {"a link's path", "/l", O_PATH | O_NOFOLLOW},
      {"a FIFO, without blocking", "/fifo", O_RDONLY | O_NONBLOCK},
      {"a closed descriptor", "/f", O_RDWR},
  };
  // Descriptors of another file, /g, for the copies.
  struct Other {
    // A copy needs two descriptors. The other one is of a different file and allows its side of
    // the copy, so an error comes from the descriptor under test.
    int readable, writable;
  };
  struct Row {
    const char* call;
    // A plain function, so a row can hold it. It reduces whatever the call returns to an error.
    Errno (*make)(os::Env& env, int fd, const Other& other);
    // One expected error for each column. A row written too short would be filled with 0, which
    // means success, so a new column needs a value in every row.
    std::array<int, kColumns> errors;
    bool closes = false;  // the call closes the descriptor
  };
  // clang-format off
  const Row rows[] = {
      {"read",
       [](os::Env& env, int fd, const Other&) { char b; return ErrorOf(env.Read(fd, &b, 1)); },
       {0, EBADF, 0, EBADF, EISDIR, EBADF, EBADF, 0, EBADF}},
      {"pread",
       [](os::Env& env, int fd, const Other&) { char b; return ErrorOf(env.ReadAt(fd, &b, 1, 0)); },
       {0, EBADF, 0, EBADF, EISDIR, EBADF, EBADF, ESPIPE, EBADF}},
      {"write",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.Write(fd, "x", 1)); },
       {EBADF, 0, 0, 0, EBADF, EBADF, EBADF, EBADF, EBADF}},
      {"pwrite",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.WriteAt(fd, "x", 1, 0)); },
       {EBADF, 0, 0, 0, EBADF, EBADF, EBADF, ESPIPE, EBADF}},
      {"lseek",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.Position(fd)); },
       {0, 0, 0, 0, 0, EBADF, EBADF, ESPIPE, EBADF}},
      {"copy_file_range from it",
       [](os::Env& env, int fd, const Other& other) {
         // One byte between offset 0 of both files, so nothing but the kind of descriptor can make
         // the copy fail.
         return ErrorOf(env.CopyRange(fd, 0, other.writable, 0, 1));
       },
       {0, EBADF, 0, EBADF, EISDIR, EBADF, EBADF, EINVAL, EBADF}},
      {"copy_file_range to it",
       [](os::Env& env, int fd, const Other& other) {
         // The appending descriptor gives EBADF here although write and pwrite accept it:
         // copy_file_range refuses an output opened with O_APPEND.
         return ErrorOf(env.CopyRange(other.readable, 0, fd, 0, 1));
       },
       {EBADF, 0, 0, EBADF, EISDIR, EBADF, EBADF, EINVAL, EBADF}},
      {"fdatasync",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.SyncData(fd)); },
       {0, 0, 0, 0, 0, EBADF, EBADF, EINVAL, EBADF}},
      {"fsync",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.Sync(fd)); },
       {0, 0, 0, 0, 0, EBADF, EBADF, EINVAL, EBADF}},
      {"ftruncate",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.Truncate(fd, 1)); },
       {EINVAL, 0, 0, 0, EINVAL, EBADF, EBADF, EINVAL, EBADF}},
      {"fchmod",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.SetMode(fd, 0700)); },
       {0, 0, 0, 0, 0, EBADF, EBADF, 0, EBADF}},
      {"fchown",
       [](os::Env& env, int fd, const Other&) {
         // The present user and an unchanged group make this a change that needs no root, so the
         // row shows what the descriptor allows and not what the user may do.
         return ErrorOf(env.SetOwner(fd, env.EffectiveUser(), static_cast<gid_t>(-1)));
       },
       {0, 0, 0, 0, 0, EBADF, EBADF, 0, EBADF}},
      {"flock",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.TryLockExclusive(fd)); },
       {0, 0, 0, 0, 0, EBADF, EBADF, 0, EBADF}},
      {"fstat",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.Stat(fd)); },
       {0, 0, 0, 0, 0, 0, 0, 0, EBADF}},
      {"readlink",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.ReadLink(fd)); },
       {ENOENT, ENOENT, ENOENT, ENOENT, ENOENT, ENOENT, 0, ENOENT, EBADF}},
      {"dup",
       [](os::Env& env, int fd, const Other&) {
         os::Result<int> copy = env.Duplicate(fd);
         // The stage does not know the duplicate, so it is closed right here; this also shows that
         // the new number is a working descriptor.
         if (copy.ok()) {
           EXPECT_EQ(env.Close(*copy), os::Status());
         }
         return ErrorOf(copy);
       },
       {0, 0, 0, 0, 0, 0, 0, 0, EBADF}},
      {"openat in it",
       [](os::Env& env, int fd, const Other&) {
         // There is no x in the tree, so ENOENT in the directory column means that the descriptor
         // was accepted and the lookup took place. The other kinds fail before any name is looked
         // up.
         os::Result<int> opened = env.OpenAt(fd, "x", O_RDONLY);
         if (opened.ok()) static_cast<void>(env.Close(*opened));
         return ErrorOf(opened);
       },
       {ENOTDIR, ENOTDIR, ENOTDIR, ENOTDIR, ENOENT, ENOTDIR, ENOTDIR, ENOTDIR, EBADF}},
      {"fstatat in it",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.StatAt(fd, "x")); },
       {ENOTDIR, ENOTDIR, ENOTDIR, ENOTDIR, ENOENT, ENOTDIR, ENOTDIR, ENOTDIR, EBADF}},
      {"unlinkat in it",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.Unlink(fd, "x")); },
       {ENOTDIR, ENOTDIR, ENOTDIR, ENOTDIR, ENOENT, ENOTDIR, ENOTDIR, ENOTDIR, EBADF}},
      {"renameat2 in it",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.RenameNoReplace(fd, "x", "y")); },
       {ENOTDIR, ENOTDIR, ENOTDIR, ENOTDIR, ENOENT, ENOTDIR, ENOTDIR, ENOTDIR, EBADF}},
      {"faccessat in it",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.MayCreateIn(fd)); },
       {ENOTDIR, ENOTDIR, ENOTDIR, ENOTDIR, 0, ENOTDIR, ENOTDIR, ENOTDIR, EBADF}},
      {"close",
       [](os::Env& env, int fd, const Other&) { return ErrorOf(env.Close(fd)); },
       {0, 0, 0, 0, 0, 0, 0, 0, EBADF}, true},
  };
  // clang-format on
  for (const Row& row : rows) {
    for (int column = 0; column < kColumns; ++column) {
      const Descriptor& descriptor = descriptors[column];
      SCOPED_TRACE(std::string(row.call) + " on " + descriptor.what);
      // A new tree for every pair of call and descriptor, since calls that succeed may write,
      // truncate or change a mode.
      std::unique_ptr<Stage> stage = NewStage();
      stage->File("/f", "abc");
      stage->File("/g", "xyz");
      stage->Symlink("/l", "f");
      stage->Directory("/d");
      stage->Fifo("/fifo");
      // Opened before the descriptor under test, so that in the closed column no later open can
      // take over the freed number.
      const Other other{stage->Open("/g", O_RDONLY), stage->Open("/g", O_RDWR)};
      const int fd = stage->Open(descriptor.path, descriptor.flags);
      // From here to the call nothing may stay open: the kernel gives out the lowest free number,
      // and the call would then act on a live file instead of failing with EBADF.
      if (column == kClosed) {
        ASSERT_EQ(stage->Close(fd), os::Status());
      }
      const std::map<std::string, Entry> before = stage->Listing();
      const Errno error = row.make(stage->env(), fd, other);
      EXPECT_EQ(error, Errno{row.errors[column]});
      if (error.value != 0) {
        EXPECT_EQ(stage->Listing(), before) << "a failed call changed the tree";
      }
      // The call has closed the descriptor itself, so the stage must not close that number again.
      if (row.closes) stage->Forget(fd);
    }
  }
}

TEST_P(EnvContract, ReadsAndWritesAtPositionsOffsetsAndTheEnd) {
  std::unique_ptr<Stage> stage = NewStage();
  os::Env& env = stage->env();
  stage->File("/f", "0123456789");
  // Two separate open files of one inode: each has its own position, while both see the same bytes
  // and length.
  const int rw = stage->Open("/f", O_RDWR);
  const int append = stage->Open("/f", O_WRONLY | O_APPEND);
  char buffer[16] = {};
  EXPECT_EQ(env.Read(rw, buffer, 4), size_t{4});
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(env.Write(rw, "ab", 2), size_t{2});  // at the position after the read
  EXPECT_EQ(env.Position(rw), int64_t{6});
  // A read at an offset leaves the position at 6. Of the 16 bytes asked for, the two from offset 8
  // remain.
  EXPECT_EQ(env.ReadAt(rw, buffer, 16, 8), size_t{2});   // the rest only
  EXPECT_EQ(env.ReadAt(rw, buffer, 16, 10), size_t{0});  // at the end
  EXPECT_EQ(env.WriteAt(rw, "Z", 1, 12), size_t{1});     // past the end: a hole of NULs
  // Goes to offset 13: the Z at 12 made the file 13 bytes long. The position is then 14, the new
  // end.
  EXPECT_EQ(env.Write(append, "+", 1), size_t{1});
  EXPECT_EQ(env.Position(append), int64_t{14});
  EXPECT_EQ(env.WriteAt(append, "!", 1, 0), size_t{1});        // appends, as on Linux
  EXPECT_EQ(env.Read(append, buffer, 1), os::Failure{EBADF});  // write-only
  EXPECT_EQ(env.ReadAt(rw, buffer, 1, -1), os::Failure{EINVAL});
  EXPECT_EQ(env.WriteAt(rw, "-", 1, -1), os::Failure{EINVAL});
  const int path_only = stage->Open("/f", O_PATH);  // a negative offset is refused first
  EXPECT_EQ(env.ReadAt(path_only, buffer, 1, -1), os::Failure{EINVAL});
  EXPECT_EQ(env.WriteAt(path_only, "-", 1, -1), os::Failure{EINVAL});
  EXPECT_EQ(env.ReadAt(path_only, buffer, 1, 0), os::Failure{EBADF});
  // Ten bytes with ab over the 4 and 5, two NULs for the hole at 10 and 11, then Z, + and !. The
  // length is passed because of the NULs.
  EXPECT_EQ(stage->Content("/f"), std::string("0123ab6789\0\0Z+!", 15));
}

TEST_P(EnvContract, CopiesRangesAsCopyFileRangeDoes) {
  std::unique_ptr<Stage> stage = NewStage();
  os::Env& env = stage->env();
  stage->File("/in", "abcdef");
  stage->File("/out", "");
  const int in = stage->Open("/in", O_RDONLY);
  const int out = stage->Open("/out", O_RDWR);
  // Bytes 1 to 3, "bcd", land at the output's position 0 and move it to 3; an explicit offset is
  // used in the other calls.
  EXPECT_EQ(env.CopyRange(in, 1, out, os::kAtPosition, 3), size_t{3});
  EXPECT_EQ(env.Position(out), int64_t{3});
  // Asks for 100 bytes but "ef" is all that is left from offset 4. Written at 10, it leaves seven
  // NULs behind the "bcd" at 3 to 9.
  EXPECT_EQ(env.CopyRange(in, 4, out, 10, 100), size_t{2});          // up to the input's end
  EXPECT_EQ(env.CopyRange(in, 6, out, 0, 5), size_t{0});             // at the input's end
  EXPECT_EQ(env.CopyRange(out, 0, out, 1, 3), os::Failure{EINVAL});  // overlapping
  EXPECT_EQ(stage->Content("/out"), std::string("bcd\0\0\0\0\0\0\0ef", 12));
  // Source 0 to 2 and target 3 to 5 touch but share no byte, so one file may be both sides. The
  // call with target 1 shared bytes 1 and 2 and was refused.
  EXPECT_EQ(env.CopyRange(out, 0, out, 3, 3), size_t{3});  // one file, apart
  EXPECT_EQ(env.Position(in), int64_t{0});                 // the input's position never moves
  EXPECT_EQ(stage->Content("/out"), std::string("bcdbcd\0\0\0\0ef", 12));
}

TEST_P(EnvContract, CutsToALengthAndFillsWithNuls) {
  struct Case {
    const char* what;
    const char* path;
    int flags;
    int64_t length;
    int error;
    // Compared in every row, the FIFO's too, so a refused call must leave the file whole.
    std::string after;  // /f's content
  };
  // The negative length on a path descriptor fixes the order of checks: EINVAL for the length
  // comes before the EBADF that the descriptor would earn.
  const Case cases[] = {
      {"shorter", "/f", O_RDWR, 2, 0, "ab"},
      {"to nothing", "/f", O_RDWR, 0, 0, ""},
      {"to its length", "/f", O_RDWR, 6, 0, "abcdef"},
      {"longer", "/f", O_RDWR, 8, 0, std::string("abcdef\0\0", 8)},
      {"a negative length", "/f", O_RDWR, -1, EINVAL, "abcdef"},
      {"a negative length, before the descriptor", "/f", O_PATH, -1, EINVAL, "abcdef"},
      {"a FIFO open for both", "/fifo", O_RDWR | O_NONBLOCK, 1, EINVAL, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Stage> stage = NewStage();
    stage->File("/f", "abcdef");
    stage->Fifo("/fifo");
    const int fd = stage->Open(c.path, c.flags);
    EXPECT_EQ(ErrorOf(stage->env().Truncate(fd, c.length)), Errno{c.error});
    EXPECT_EQ(stage->Content("/f"), c.after);
  }
}

// A length in blocks of the file system, and bytes.
struct Span {
  // The block size is known only once a stage exists, so rows give lengths in blocks and the loop
  // turns them into bytes.
  int64_t blocks, bytes;
  // With blocks of 4096, {1, 2} is 4098, two bytes off a boundary; {-1, 0} is -4096.
  int64_t In(int64_t block) const { return blocks * block + bytes; }
};

// Bytes as runs of one byte ("a*4096 b*4096"), for whole blocks in a
// failure message.
std::string Runs(std::string_view bytes) {
  std::string runs;
  for (size_t at = 0; at < bytes.size();) {
    // The run ends at the first different byte. For the last run the search finds none and returns
    // npos, which the minimum turns into the end of the text.
    const size_t end = std::min(bytes.find_first_not_of(bytes[at], at), bytes.size());
    // Only the first byte of a run is printed, with its count: "aaaabb" gives "a*4 b*2". Empty
    // input gives an empty text.
    runs += (runs.empty() ? "" : " ") + testsupport::Escaped(bytes.substr(at, 1)) + "*" +
            std::to_string(end - at);
    at = end;
  }
  return runs;
}

// The block of the file system under the stage, as its files report it
// (FileInfo::block_size, which the program collapses by).
int64_t BlockOf(Stage& stage) {
  // The root stands for all files of the tree here. The descriptor belongs to the stage and is
  // closed with it.
  const int root = stage.Open("/", O_PATH | O_DIRECTORY);
  os::Result<os::FileInfo> info = stage.env().Stat(root);
  EXPECT_TRUE(info.ok()) << info.error();
  // On failure 0 comes back next to the recorded failure; a caller that divides the file into
  // blocks has to check for it.
  return info.ok() ? info->block_size : 0;
}

TEST_P(EnvContract, CollapsesOnlyWholeBlocksBeforeTheEnd) {
  struct Case {
    const char* what;
    const char* path;
    int flags;
    Span offset, length;
    // Two columns because a file system without the operation answers EOPNOTSUPP for a misaligned
    // range too. Where both hold the same error, the call was refused before the file system had a
    // say.
    int error_where_collapsing;
    int error_where_not;
  };
  // The file has four blocks. "Up to the end" is 2 + 2, which reaches the end exactly and is still
  // refused: at least one byte has to follow the range. The rows for nothing show the order of
  // checks: EINVAL wins over a read-only descriptor, but EBADF wins over it on a path.
  const Case cases[] = {
      {"one block from the start", "/f", O_RDWR, {0, 0}, {1, 0}, 0, EOPNOTSUPP},
      {"two blocks in the middle", "/f", O_RDWR, {1, 0}, {2, 0}, 0, EOPNOTSUPP},
      {"in append mode", "/f", O_WRONLY | O_APPEND, {0, 0}, {1, 0}, 0, EOPNOTSUPP},
      {"an offset off the block", "/f", O_RDWR, {0, 2}, {1, 0}, EINVAL, EOPNOTSUPP},
      {"a length off the block", "/f", O_RDWR, {1, 0}, {1, 2}, EINVAL, EOPNOTSUPP},
      {"one byte, as the program asks whether the file system can",
       "/f",
       O_RDWR,
       {0, 1},
       {0, 1},
       EINVAL,
       EOPNOTSUPP},
      {"up to the end", "/f", O_RDWR, {2, 0}, {2, 0}, EINVAL, EOPNOTSUPP},
      {"past the end", "/f", O_RDWR, {3, 0}, {2, 0}, EINVAL, EOPNOTSUPP},
      // Refused before the file system is asked:
      {"nothing", "/f", O_RDWR, {1, 0}, {0, 0}, EINVAL, EINVAL},
      {"a negative offset", "/f", O_RDWR, {-1, 0}, {1, 0}, EINVAL, EINVAL},
      {"for reading only", "/f", O_RDONLY, {0, 0}, {1, 0}, EBADF, EBADF},
      {"nothing, for reading only", "/f", O_RDONLY, {0, 0}, {0, 0}, EINVAL, EINVAL},
      {"nothing, through a path", "/f", O_PATH, {0, 0}, {0, 0}, EBADF, EBADF},
      {"a directory", "/d", O_RDONLY | O_DIRECTORY, {0, 0}, {1, 0}, EBADF, EBADF},
      {"a FIFO open for both", "/fifo", O_RDWR | O_NONBLOCK, {0, 0}, {1, 0}, ESPIPE, ESPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Stage> stage = NewStage();
    const FileSystem& file_system = stage->file_system();
    SCOPED_TRACE("on " + file_system.type);
    const int64_t block = BlockOf(*stage);
    // An offset of 2 bytes must be off a boundary, which a block of 1 or 2 bytes would not give.
    // It also stops the row if the block size could not be read.
    ASSERT_GT(block, 2);
    std::string content;
    // A letter for each block, so the result shows which blocks went and not merely how many.
    for (char letter : {'a', 'b', 'c', 'd'}) content.append(static_cast<size_t>(block), letter);
    stage->File("/f", content);
    stage->Directory("/d");
    stage->Fifo("/fifo");
    const int fd = stage->Open(c.path, c.flags);
    const int64_t offset = c.offset.In(block), length = c.length.In(block);
    const int error = file_system.collapses ? c.error_where_collapsing : c.error_where_not;
    EXPECT_EQ(ErrorOf(stage->env().CollapseRange(fd, offset, length)), Errno{error});
    // The model of a collapse: the bytes go and the rest moves up. With blocks of 4, offset 4 and
    // length 8, aaaabbbbccccdddd becomes aaaadddd. After an error the content stays as it was.
    if (error == 0) content.erase(static_cast<size_t>(offset), static_cast<size_t>(length));
    std::optional<std::string> after = stage->Content("/f");
    ASSERT_TRUE(after.has_value());
    // Compared as runs, since blocks of 4096 bytes would fill a failure message with letters.
    EXPECT_EQ(Runs(*after), Runs(content));
  }
  // The probe says what the file system can, and changes nothing.
  std::unique_ptr<Stage> stage = NewStage();
  const int64_t block = BlockOf(*stage);
  const std::string content(static_cast<size_t>(3 * block), 'x');
  stage->File("/f", content);
  // The answer must agree with what the stage says of its file system, so the probe and the rows
  // above cannot contradict each other.
  EXPECT_EQ(stage->env().CanCollapse(stage->Open("/f", O_RDWR)), stage->file_system().collapses);
  // A descriptor that cannot write gives no, whatever the file system can do.
  EXPECT_FALSE(stage->env().CanCollapse(stage->Open("/f", O_RDONLY)));
  EXPECT_EQ(stage->Content("/f"), content);
}

TEST_P(EnvContract, ReservesBlocksWithoutChangingTheLength) {
  struct Case {
    const char* what;
    const char* path;
    int flags;
    Span length;
    int error_where_reserving;
    int error_where_not;
  };
  // A length of 0 succeeds even through a read-only descriptor, where one block gives EBADF: the
  // Env returns before it makes a call. This differs from a collapse of nothing, which is EINVAL.
  const Case cases[] = {
      {"more than the file holds", "/f", O_RDWR, {3, 0}, 0, EOPNOTSUPP},
      {"in append mode", "/f", O_WRONLY | O_APPEND, {1, 0}, 0, EOPNOTSUPP},
      // The Env asks nothing for nothing:
      {"nothing", "/f", O_RDWR, {0, 0}, 0, 0},
      {"nothing, for reading only", "/f", O_RDONLY, {0, 0}, 0, 0},
      // Refused before the file system is asked:
      {"for reading only", "/f", O_RDONLY, {1, 0}, EBADF, EBADF},
      {"through a path", "/f", O_PATH, {1, 0}, EBADF, EBADF},
      {"a directory", "/d", O_RDONLY | O_DIRECTORY, {1, 0}, EBADF, EBADF},
      {"a FIFO open for both", "/fifo", O_RDWR | O_NONBLOCK, {1, 0}, ESPIPE, ESPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Stage> stage = NewStage();
    const FileSystem& file_system = stage->file_system();
    SCOPED_TRACE("on " + file_system.type);
    const int64_t block = BlockOf(*stage);
    stage->File("/f", "abc");
    stage->Directory("/d");
    stage->Fifo("/fifo");
    const std::map<std::string, Entry> before = stage->Listing();
    const int fd = stage->Open(c.path, c.flags);
    // The column is picked by what this file system can do; only rows that get as far as the file
    // system differ between the two.
    const int error = file_system.reserves ? c.error_where_reserving : c.error_where_not;
    EXPECT_EQ(ErrorOf(stage->env().Reserve(fd, c.length.In(block))), Errno{error});
    EXPECT_EQ(stage->Listing(), before);
    os::Result<os::FileInfo> info = stage->env().StatAt(AT_FDCWD, stage->Name("/f"));
    ASSERT_TRUE(info.ok()) << info.error();
    // The reservation reaches past the 3 bytes of content, so a size grown to the reserved length
    // would show here.
    EXPECT_EQ(info->size, 3);
  }
}

// ---- Open files: shared by duplicates, locked apart ----

TEST_P(EnvContract, ADuplicateSharesThePosition) {
  std::unique_ptr<Stage> stage = NewStage();
  os::Env& env = stage->env();
  stage->File("/f", "abcdef");
  const int fd = stage->Open("/f", O_RDWR);
  // The new number refers to the same open file and not to a second opening of /f, which would
  // start at position 0 of its own.
  os::Result<int> copy = env.Duplicate(fd);
  ASSERT_TRUE(copy.ok()) << copy.error();
  stage->Keep(*copy);
  char buffer[2];
  EXPECT_EQ(env.Read(fd, buffer, 2), size_t{2});
  // Read through one number and seen through the other: the position belongs to the open file. The
  // X then lands at 2 and moves it to 3 for both.
  EXPECT_EQ(env.Position(*copy), int64_t{2});
  EXPECT_EQ(env.Write(*copy, "X", 1), size_t{1});
  EXPECT_EQ(env.Position(fd), int64_t{3});
  EXPECT_EQ(stage->Close(fd), os::Status());
  EXPECT_EQ(env.Read(*copy, buffer, 2), size_t{2});  // the open file outlives one descriptor
  // The position of 3 survives the close of the first number, so the read goes on with "de".
  EXPECT_EQ(std::string(buffer, 2), "de");
  EXPECT_EQ(stage->Content("/f"), "abXdef");
}

TEST_P(EnvContract, LocksPerOpenFileAndReleasesOnClose) {
  std::unique_ptr<Stage> stage = NewStage();
  os::Env& env = stage->env();
  stage->Directory("/d");
  // A directory serves as the lock file here, opened for reading, since a path descriptor cannot
  // be locked.
  const int first = stage->Open("/d", O_RDONLY | O_DIRECTORY);
  const int second = stage->Open("/d", O_RDONLY | O_DIRECTORY);
  const int path_only = stage->Open("/d", O_PATH | O_DIRECTORY);
  EXPECT_EQ(env.TryLockExclusive(first), os::Status());
  EXPECT_EQ(env.TryLockExclusive(first), os::Status());  // its own lock again
  // Both openings are in one process, and still the second is refused: the lock belongs to the
  // open file and not to the process.
  EXPECT_EQ(env.TryLockExclusive(second), os::Failure{EWOULDBLOCK});
  EXPECT_EQ(env.TryLockExclusive(path_only), os::Failure{EBADF});
  EXPECT_EQ(stage->Close(first), os::Status());
  // Closing the one descriptor of the first open file released its lock without an unlock call.
  EXPECT_EQ(env.TryLockExclusive(second), os::Status());

  // A duplicate holds the lock of its open file: it may lock again, and
  // the lock stays until the last descriptor of that open file is closed.
  os::Result<int> copy = env.Duplicate(second);
  ASSERT_TRUE(copy.ok()) << copy.error();
  stage->Keep(*copy);
  EXPECT_EQ(env.TryLockExclusive(*copy), os::Status());
  EXPECT_EQ(stage->Close(second), os::Status());
  const int third = stage->Open("/d", O_RDONLY | O_DIRECTORY);
  // One duplicate is still open, so the lock holds against a third opening although the descriptor
  // that took it is closed.
  EXPECT_EQ(env.TryLockExclusive(third), os::Failure{EWOULDBLOCK});
  EXPECT_EQ(stage->Close(*copy), os::Status());
  EXPECT_EQ(env.TryLockExclusive(third), os::Status());
}

TEST_P(EnvContract, ALockTakenAfterADuplicateIsTheDuplicatesToo) {
  std::unique_ptr<Stage> stage = NewStage();
  os::Env& env = stage->env();
  stage->File("/log", "");
  const int log = stage->Open("/log", O_RDWR);
  os::Result<int> copy = env.Duplicate(log);
  ASSERT_TRUE(copy.ok()) << copy.error();
  stage->Keep(*copy);
  // Here the duplicate exists before the lock is taken. The lock goes to the open file they share,
  // so it must outlast the close of log, the descriptor it was asked through.
  EXPECT_EQ(env.TryLockExclusive(log), os::Status());
  EXPECT_EQ(stage->Close(log), os::Status());
  const int other = stage->Open("/log", O_RDONLY);
  // The other opening is read-only, which makes no difference to the lock: it is refused just
  // because the duplicate still holds it.
  EXPECT_EQ(env.TryLockExclusive(other), os::Failure{EWOULDBLOCK});
  EXPECT_EQ(stage->Close(*copy), os::Status());
  EXPECT_EQ(env.TryLockExclusive(other), os::Status());
}

TEST_P(EnvContract, ClosesADescriptorOnce) {
  std::unique_ptr<Stage> stage = NewStage();
  stage->File("/f", "abc");
  const int fd = stage->Open("/f", O_RDONLY);
  EXPECT_EQ(stage->Close(fd), os::Status());
  // Through the Env directly, as the stage has dropped the number already. Nothing was opened in
  // between, so the number is still free.
  EXPECT_EQ(stage->env().Close(fd), os::Failure{EBADF});
}

// ---- Other processes ----

TEST_P(EnvContract, SeesTheOtherProcessesThatWriteAFileWithoutAppend) {
  std::unique_ptr<Stage> stage = NewStage();
  os::Env& env = stage->env();
  // Each name tells how the other processes use the file; "own" is written by this process alone
  // and read by another.
  const std::vector<std::string> files = {"/d/w", "/d/rw", "/d/append", "/d/read", "/d/own"};
  stage->Directory("/d");
  for (const std::string& file : files) stage->File(file, "x\n");
  stage->Symlink("/d/link", "rw");
  // Truncating does not count as appending, so /d/w has a writer here. Its /d/append and its two
  // read-only files must show a holder but no writer.
  const pid_t first = stage->OtherProcess("stoppel-first", {{"/d/w", O_WRONLY | O_TRUNC},
                                                            {"/d/append", O_WRONLY | O_APPEND},
                                                            {"/d/read", O_RDONLY},
                                                            {"/d/own", O_RDONLY}});
  // Opens /d/rw through the link, so it must be found under the file's identity. It holds /d/w
  // twice, which may name the process once only.
  const pid_t second = stage->OtherProcess("stoppel-second", {{"/d/link", O_RDWR},
                                                              {"/d/w", O_WRONLY},
                                                              {"/d/w", O_RDWR},
                                                              {"/d/append", O_RDWR | O_APPEND},
                                                              {"/d", O_RDONLY | O_DIRECTORY}});
  // This process must not be reported as a writer of its own file. Opened after the children were
  // started, so they cannot have inherited it either.
  stage->Open("/d/own", O_WRONLY);  // this process's own
  os::Result<os::DescriptorsByFile> found = env.FilesOpenByOthers();
  ASSERT_TRUE(found.ok()) << found.error();
  // Of the whole system, what concerns the stage's files: which processes
  // hold each open, and which of them write it without O_APPEND.
  std::map<std::string, std::set<pid_t>> holders;
  std::map<std::string, std::vector<os::ProcessName>> writers;
  for (const std::string& file : files) {
    os::Result<os::FileInfo> info = env.StatAt(AT_FDCWD, stage->Name(file));
    ASSERT_TRUE(info.ok()) << file;
    // Looked up by the identity of the file, so it does not matter by which name a process opened
    // it. A file that nobody else holds may be absent.
    auto it = found->find(info->id);
    if (it == found->end()) continue;
    // A set of ids, because one process may hold several descriptors of a file.
    for (const os::OtherDescriptor& descriptor : it->second) holders[file].insert(descriptor.pid);
    // Takes the descriptors just found and picks out those that write without O_APPEND, with the
    // names of their processes.
    std::vector<os::ProcessName> named = env.WritersWithoutAppend(info->id, it->second);
    if (!named.empty()) writers[file] = named;
  }
  EXPECT_EQ(holders, (std::map<std::string, std::set<pid_t>>{{"/d/w", {first, second}},
                                                             {"/d/rw", {second}},
                                                             {"/d/append", {first, second}},
                                                             {"/d/read", {first}},
                                                             {"/d/own", {first}}}));
  std::vector<os::ProcessName> both = {{first, "stoppel-first"}, {second, "stoppel-second"}};
  // The writers are expected in the order of their ids. The kernel's ids usually rise but can
  // start over, so the second child may have the smaller one.
  if (second < first) std::swap(both[0], both[1]);
  // Just the two files with a plain writer remain. For /d/append both processes open with
  // O_APPEND, and for /d/own the one writer is this process.
  EXPECT_EQ(writers, (std::map<std::string, std::vector<os::ProcessName>>{
                         {"/d/w", both}, {"/d/rw", {{second, "stoppel-second"}}}}));
}

}  // namespace
