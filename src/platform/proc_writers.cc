#include "platform/proc_writers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/retry_on_interrupt.h"

namespace os {
namespace {

// A descriptor of the look, closed when it goes (the look works on the
// kernel alone, not through an Env).
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The most threads the look shares the processes among.
constexpr size_t kMostLookers = 4;

// Files under /proc keep no access time: O_NOATIME would change nothing.
int OpenUnder(int directory, const char* name, int flags) {
  return RetryOnInterrupt([&] { return ::openat(directory, name, flags | O_CLOEXEC); });
}

// The first bytes of the file `name` under `directory`, up to `limit`;
// nullopt when it cannot be opened or read.
std::optional<std::string> ReadHead(int directory, const char* name, size_t limit) {
  Descriptor file(OpenUnder(directory, name, O_RDONLY));
  if (!file.valid()) return std::nullopt;
  std::string text(limit, '\0');
  size_t have = 0;
  while (have < limit) {
    const ssize_t got =
        RetryOnInterrupt([&] { return ::read(file.get(), text.data() + have, limit - have); });
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  text.resize(have);
  return text;
}

template <typename Number>
std::optional<Number> NumberOf(std::string_view name) {
  Number n = 0;
  const auto [stop, error] = std::from_chars(name.data(), name.data() + name.size(), n);
  if (error != std::errc() || stop != name.data() + name.size() || name.empty()) {
    return std::nullopt;
  }
  return n;
}

// Calls `each` with the number of every entry of the open directory
// `directory` that is a number. Reads it with getdents64(2) directly: a
// process's fd/ is read once, without opening it a second time.
template <typename Each>
void EachNumberedEntry(int directory, Each each) {
  alignas(struct dirent64) char buffer[16384];
  for (;;) {
    const ssize_t got =
        RetryOnInterrupt([&] { return ::getdents64(directory, buffer, sizeof buffer); });
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      if (std::optional<int> number = NumberOf<int>(entry->d_name)) each(*number);
      at += entry->d_reclen;
    }
  }
}

std::string CommandOf(int root, pid_t pid) {
  const std::string name = std::to_string(pid) + "/comm";
  std::optional<std::string> comm = ReadHead(root, name.c_str(), 64);
  if (!comm || comm->empty()) return "?";
  if (comm->back() == '\n') comm->pop_back();
  return *comm;
}

// The processes of `processes` whose index leaves `share` when divided by
// `shares`: each entry of their fd/ whose link leads to a regular file,
// into `files`.
void ScanShare(int root, const std::vector<pid_t>& processes, size_t share, size_t shares,
               DescriptorsByFile& files) {
  for (size_t at = share; at < processes.size(); at += shares) {
    const pid_t pid = processes[at];
    const std::string fd_directory = std::to_string(pid) + "/fd";
    Descriptor descriptors(OpenUnder(root, fd_directory.c_str(), O_RDONLY | O_DIRECTORY));
    if (!descriptors.valid()) continue;
    EachNumberedEntry(descriptors.get(), [&](int fd) {
      struct stat st;
      const std::string name = std::to_string(fd);
      if (::fstatat(descriptors.get(), name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
        files[FileIdentity{st.st_dev, st.st_ino}].push_back({pid, fd});
      }
    });
  }
}

}  // namespace

Result<DescriptorsByFile> ScanOpenFiles(PosixEnv& env, const std::string& proc_root, pid_t self) {
  Descriptor root(OpenUnder(AT_FDCWD, proc_root.c_str(), O_PATH | O_DIRECTORY));
  if (!root.valid()) return Failure{errno};
  Result<std::vector<std::string>> entries = env.ListDirectory(root.get());
  if (!entries.ok()) return Failure{entries.error()};
  std::vector<pid_t> processes;
  for (const std::string& entry : *entries) {
    const std::optional<pid_t> pid = NumberOf<pid_t>(entry);
    if (pid && *pid > 0 && *pid != self) processes.push_back(*pid);
  }
  // The look is bound by the kernel's work per descriptor, which runs on
  // as many processors as look: the processes are shared among a few
  // threads, each with a map of its own, merged at the end. A thread that
  // cannot be started leaves its share to the calling one.
  const size_t lookers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMostLookers);
  std::vector<DescriptorsByFile> found(lookers);
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(lookers);
    for (size_t share = 1; share < lookers; ++share) {
      try {
        helpers.emplace_back(ScanShare, root.get(), std::cref(processes), share, lookers,
                             std::ref(found[share]));
      } catch (const std::system_error&) {
        ScanShare(root.get(), processes, share, lookers, found[share]);
      }
    }
    ScanShare(root.get(), processes, 0, lookers, found[0]);
  }
  DescriptorsByFile files = std::move(found[0]);
  for (size_t share = 1; share < lookers; ++share) {
    for (auto& [file, descriptors] : found[share]) {
      std::vector<OtherDescriptor>& all = files[file];
      all.insert(all.end(), descriptors.begin(), descriptors.end());
    }
  }
  return files;
}

std::vector<ProcessName> ReadWritersWithoutAppend(const std::string& proc_root,
                                                  const FileIdentity& file,
                                                  const std::vector<OtherDescriptor>& descriptors) {
  std::vector<ProcessName> writers;
  Descriptor root(OpenUnder(AT_FDCWD, proc_root.c_str(), O_PATH | O_DIRECTORY));
  if (!root.valid()) return writers;
  for (const OtherDescriptor& descriptor : descriptors) {
    const std::string process = std::to_string(descriptor.pid);
    const std::string fd = std::to_string(descriptor.fd);
    // Still the same file: a descriptor closed and opened anew since, or
    // a process id given to another process, leads elsewhere or nowhere.
    struct stat st;
    const std::string link = process + "/fd/" + fd;
    if (::fstatat(root.get(), link.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode) ||
        FileIdentity{st.st_dev, st.st_ino} != file) {
      continue;
    }
    const std::string info_name = process + "/fdinfo/" + fd;
    std::optional<std::string> info = ReadHead(root.get(), info_name.c_str(), 512);
    std::optional<int> flags = info ? FlagsOfFdInfo(*info) : std::nullopt;
    if (!flags || !WritesAtOwnPosition(*flags)) continue;
    AddWriter(writers, {descriptor.pid, CommandOf(root.get(), descriptor.pid)});
  }
  return writers;
}

}  // namespace os
