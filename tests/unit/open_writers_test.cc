// The look at the processes that write files at a position of their own
// (platform/open_writers.h, platform/proc_writers.h): the reading of the
// kernel's flags line and access mode, and the scan of a process tree laid
// out in a temporary directory as /proc lays it out, with the entries that
// a real /proc can hold while processes come and go. The scan of the real
// /proc is in the Env contract (env_contract_test.cc).
#include "platform/open_writers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix_env.h"
#include "platform/proc_writers.h"
#include "test_support.h"

namespace {

TEST(FlagsOfFdInfo, ReadsTheOctalFlagsLine) {
  struct Case {
    const char* text;
    std::optional<int> flags;
  };
  const Case cases[] = {
      {"pos:\t0\nflags:\t0100001\nmnt_id:\t29\nino:\t1234\n", 0100001},
      {"pos:\t12\nflags:\t02102002\nmnt_id:\t29\n", 02102002},
      {"flags:\t0\n", 0},
      {"pos:\t0\nflags: 01\n", 01},           // a blank instead of the tab
      {"pos:\t0\nflags:\t0100001", 0100001},  // no line end after it
      {"pos:\t0\nmnt_id:\t29\n", std::nullopt},
      {"", std::nullopt},
      {"pos:\t0\nflags:\t\n", std::nullopt},
      {"pos:\t0\nflags:\t0189\n", std::nullopt},  // not octal
      {"pos:\t0\nflags:\t01 x\n", std::nullopt},
      {"pos:\t0\nflags:\t077777777777\n", std::nullopt},  // does not fit
      {"pos:\t0\nxflags:\t01\n", std::nullopt},
      {"pos:\t0\n flags:\t01\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testsupport::Escaped(c.text));
    EXPECT_EQ(os::FlagsOfFdInfo(c.text), c.flags);
  }
}

TEST(WritesAtOwnPosition, IsWritingWithoutAppend) {
  struct Case {
    const char* what;
    int flags;
    bool writes;
  };
  const Case cases[] = {
      {"write-only", O_WRONLY, true},
      {"read and write", O_RDWR, true},
      {"a shell's > redirect", O_WRONLY | O_CREAT | O_TRUNC | O_LARGEFILE, true},
      {"read-only", O_RDONLY, false},
      {"appending", O_WRONLY | O_APPEND, false},
      {"a shell's >> redirect", O_WRONLY | O_CREAT | O_APPEND | O_LARGEFILE, false},
      {"read and append", O_RDWR | O_APPEND, false},
      {"a path only", O_PATH, false},
      {"read-only, without the access time", O_RDONLY | O_NOATIME | O_CLOEXEC, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(os::WritesAtOwnPosition(c.flags), c.writes);
  }
}

// A process tree as /proc shows it, in a temporary directory.
class ProcessTree {
 public:
  ProcessTree() : root_(dir_.Join("proc")) { std::filesystem::create_directory(root_); }

  const std::string& root() const { return root_; }
  std::string File(const std::string& name) const { return dir_.File(name, "x\n"); }

  // The directory of process `name`, with its comm when given.
  void Process(const std::string& name, std::optional<std::string> comm) {
    std::filesystem::create_directories(root_ + "/" + name + "/fd");
    std::filesystem::create_directories(root_ + "/" + name + "/fdinfo");
    if (comm) Write(name + "/comm", *comm + "\n");
  }
  // The descriptor `fd` of process `name` leads to `target`; its fdinfo
  // holds `flags` when given.
  void Descriptor(const std::string& name, int fd, const std::string& target,
                  std::optional<std::string> flags) {
    const std::string number = std::to_string(fd);
    std::filesystem::create_symlink(target, root_ + "/" + name + "/fd/" + number);
    if (flags) Write(name + "/fdinfo/" + number, "pos:\t0\nflags:\t" + *flags + "\nmnt_id:\t1\n");
  }

 private:
  void Write(const std::string& relative, const std::string& text) {
    std::ofstream out(root_ + "/" + relative, std::ios::binary);
    out << text;
  }

  testsupport::TempDir dir_;
  std::string root_;
};

os::FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino};
}

TEST(ProcWriters, FindsEachProcessThatWritesAFileAtItsOwnPosition) {
  ProcessTree tree;
  const std::string log = tree.File("log");
  const std::string other = tree.File("other");
  const std::string link = tree.File("target");
  std::filesystem::create_symlink(link, tree.root() + "/../link");
  tree.Process("100", "nc");
  tree.Descriptor("100", 1, log, "0100001");  // > log
  tree.Process("101", "syslogd");
  tree.Descriptor("101", 3, log, "0102001");  // >> log
  tree.Descriptor("101", 4, log, "0100000");  // read-only
  tree.Process("102", "gone");
  tree.Descriptor("102", 5, log, std::nullopt);  // its fdinfo vanished
  tree.Process("103", "dirs");
  tree.Descriptor("103", 0, tree.root(), "02");               // no regular file
  tree.Descriptor("103", 1, tree.root() + "/nothing", "02");  // leads nowhere
  tree.Process("104", std::nullopt);                          // no comm
  tree.Descriptor("104", 7, other, "02");
  tree.Process("105", "twice");
  tree.Descriptor("105", 3, log, "01");
  tree.Descriptor("105", 4, log, "0100002");
  tree.Descriptor("105", 5, tree.root() + "/../link", "01");  // through a link
  tree.Process("106", "self");                                // the scanning process
  tree.Descriptor("106", 3, log, "01");
  tree.Process("107", "odd");
  tree.Descriptor("107", 3, log, "0x1");                    // flags that cannot be read
  std::filesystem::create_directory(tree.root() + "/108");  // no fd/ (a zombie)
  tree.Process("self", "link");                             // not a process id
  tree.Descriptor("self", 3, log, "01");
  tree.Process("0", "zero");
  tree.Descriptor("0", 3, log, "01");

  os::PosixEnv env;
  os::Result<os::DescriptorsByFile> found = os::ScanOpenFiles(env, tree.root(), 106);
  ASSERT_TRUE(found.ok()) << found.error();
  using Descriptors = std::vector<os::OtherDescriptor>;
  std::map<std::string, Descriptors> open;
  for (const std::string& file : {log, other, link}) {
    auto it = found->find(IdentityOf(file));
    if (it == found->end()) continue;
    Descriptors descriptors = it->second;
    std::sort(descriptors.begin(), descriptors.end(), [](const auto& a, const auto& b) {
      return a.pid != b.pid ? a.pid < b.pid : a.fd < b.fd;
    });
    open[file] = descriptors;
  }
  EXPECT_EQ(open, (std::map<std::string, Descriptors>{
                      {log, {{100, 1}, {101, 3}, {101, 4}, {102, 5}, {105, 3}, {105, 4}, {107, 3}}},
                      {other, {{104, 7}}},
                      {link, {{105, 5}}},
                  }));
  EXPECT_EQ(found->size(), 3u);

  using Writers = std::vector<os::ProcessName>;
  EXPECT_EQ(os::ReadWritersWithoutAppend(tree.root(), IdentityOf(log), open[log]),
            (Writers{{100, "nc"}, {105, "twice"}}));
  EXPECT_EQ(os::ReadWritersWithoutAppend(tree.root(), IdentityOf(other), open[other]),
            (Writers{{104, "?"}}));
  // A descriptor that leads to another file by now is no writer of this one.
  EXPECT_EQ(os::ReadWritersWithoutAppend(tree.root(), IdentityOf(log), open[link]), Writers{});
  // Nor one whose process is gone.
  std::filesystem::remove_all(tree.root() + "/100");
  EXPECT_EQ(os::ReadWritersWithoutAppend(tree.root(), IdentityOf(log), open[log]),
            (Writers{{105, "twice"}}));
}

TEST(ProcWriters, FailOnlyWithoutTheProcessTree) {
  testsupport::TempDir dir;
  os::PosixEnv env;
  EXPECT_EQ(os::ScanOpenFiles(env, dir.Join("none"), 1).error(), ENOENT);
  std::filesystem::create_directory(dir.Join("empty"));
  os::Result<os::DescriptorsByFile> found = os::ScanOpenFiles(env, dir.Join("empty"), 1);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found->empty());
  EXPECT_TRUE(os::ReadWritersWithoutAppend(dir.Join("none"), {1, 2}, {{1, 3}}).empty());
}

}  // namespace
