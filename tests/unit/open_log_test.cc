/*
 * Runs os::OpenLog on real files, links and a FIFO, through testsupport::Posix(). A base fixture
 * makes a fresh temporary directory the current one, and two derived fixtures fill it: one with a
 * tree for path resolution, access modes and writes, the other with files of several owners for
 * the rule on whose links are followed. The tests compare the descriptor, the reported location
 * and the refusal with what stat and fcntl say or with a fixed errno. Names in the tables are
 * relative, so they hold only while that directory is current.
 */
#include "platform/open_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::TempDir;

// Inode numbers repeat across file systems, so the device has to match as well.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A fresh directory that is the current directory while the test runs.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // Canonical, because the tests put root_ into absolute paths and link texts and expect the
    // same text back as the directory. A link within it would change that text and add to the
    // number of links followed.
    root_ = std::filesystem::canonical(dir_.path()).string();
    // Taken before the chdir and kept as a descriptor, so that TearDown can go back without
    // knowing a path. O_PATH needs no read permission on the directory.
    old_cwd_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(old_cwd_, 0);
    ASSERT_EQ(::chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(::fchdir(old_cwd_), 0);
    ::close(old_cwd_);
  }

  // A failed ASSERT in these helpers leaves only the helper; the SetUp that called it goes on with
  // its next line.
  void Directory(const std::string& name) { ASSERT_EQ(::mkdir(name.c_str(), 0755), 0) << name; }
  // The file is written through dir_ but checked by its relative name, which also shows that the
  // current directory is the one dir_ writes to.
  void File(const std::string& name, const std::string& bytes) {
    dir_.File(name, bytes);
    ASSERT_TRUE(std::filesystem::is_regular_file(name)) << name;
  }
  // The target is stored as plain text and need not exist, which is what lets the tree hold loops,
  // a dangling link and links made before their targets.
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0) << name;
  }

  TempDir dir_;
  std::string root_;  // the directory's path, without links
  int old_cwd_ = -1;
};

// The tree of the resolution cases; `hops` links lead one to the next and
// the last to a.log.
class OpenLogPaths : public InTempDir {
 protected:
  // Linux follows at most 40 links in one resolution, so 40 is the last count that opens and 41
  // the first that fails.
  static constexpr int kHops = 40;

  // The base SetUp comes first, since the relative names below would otherwise land in the
  // directory the test was started from.
  void SetUp() override {
    InTempDir::SetUp();
    File("a.log", "a");
    Directory("sub");
    Directory("sub/inner");
    File("sub/b.log", "b");
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    File("two.log", "two");
    // The second hard link raises the link count of two.log to 2, and both names lead to the same
    // inode.
    ASSERT_EQ(::link("two.log", "two-other.log"), 0);
    Link("a.log", "to-a");
    Link(root_ + "/a.log", "abs-to-a");
    Link("sub", "to-sub");
    Link("sub/", "to-sub-slash");
    // For to-inner/../b.log the kernel goes to sub/inner, then up to sub, and finds sub/b.log.
    // Cancelling "to-inner/.." as text would look for b.log at the top, where there is none.
    Link("sub/inner", "to-inner");
    Link("to-sub/b.log", "to-b-via-dir");
    Link("chain2", "chain1");
    Link("to-a", "chain2");
    Link("loop2", "loop1");
    Link("loop1", "loop2");
    Link("self", "self");
    Link("nowhere", "dangling");
    Link("two.log", "to-two");
    // Link text counts from the directory that holds the link: two steps up from sub/inner is the
    // top, where a.log lies.
    Link("../../a.log", "sub/inner/up");
    Link("a.log/", "to-file-as-dir");
    // hop0 leads to hop1 and so on up to hop39, which leads to a.log: 40 links from hop0, and 41
    // from hop-extra.
    for (int i = 0; i < kHops; ++i) {
      Link(i + 1 < kHops ? "hop" + std::to_string(i + 1) : "a.log", "hop" + std::to_string(i));
    }
    Link("hop0", "hop-extra");
  }
};

TEST_F(OpenLogPaths, ResolvesAsTheKernelDoesAndRefusesWhatIsNoPlainFile) {
  struct Case {
    const char* what;
    std::string path;
    // Opened: the file's path and its directory as OpenLog gives it.
    std::string file, directory;
    int error;  // refused: the errno
  };
  const std::string abs = root_;
  // The NUL case passes the length 7, because a string made from the literal alone would end at
  // "a.log" and open the file. A plain blocking open of the FIFO for reading would wait for a
  // writer, so the ENXIO case also shows that OpenLog does not hang there.
  const Case cases[] = {
      {"relative path", "a.log", "a.log", "", 0},
      {"absolute path", abs + "/a.log", "a.log", abs, 0},
      {"in a subdirectory", "sub/b.log", "sub/b.log", "sub", 0},
      {"dot and dot-dot", "./sub/../sub/./b.log", "sub/b.log", "sub", 0},
      {"repeated slashes", "sub//b.log", "sub/b.log", "sub", 0},
      {"relative link", "to-a", "a.log", "", 0},
      {"absolute link", "abs-to-a", "a.log", abs, 0},
      {"link to a directory on the way", "to-sub/b.log", "sub/b.log", "sub", 0},
      {"link through a directory link", "to-b-via-dir", "sub/b.log", "sub", 0},
      {"chain of links", "chain1", "a.log", "", 0},
      {"dot-dot after a directory link is the target's parent", "to-inner/../b.log", "sub/b.log",
       "sub", 0},
      {"link text with dot-dot", "sub/inner/up", "a.log", "", 0},
      {"40 links", "hop0", "a.log", "", 0},
      {"41 links", "hop-extra", "", "", ELOOP},
      {"loop of two links", "loop1", "", "", ELOOP},
      {"link to itself", "self", "", "", ELOOP},
      {"dangling link", "dangling", "", "", ENOENT},
      {"missing file", "missing.log", "", "", ENOENT},
      {"missing directory", "nodir/a.log", "", "", ENOENT},
      {"file as a directory", "a.log/x", "", "", ENOTDIR},
      {"file with a trailing slash", "a.log/", "", "", ENOTDIR},
      {"link text with a trailing slash to a file", "to-file-as-dir", "", "", ENOTDIR},
      {"directory", "sub", "", "", EISDIR},
      {"directory with a trailing slash", "sub/", "", "", EISDIR},
      {"link to a directory", "to-sub", "", "", EISDIR},
      {"link text with a trailing slash to a directory", "to-sub-slash", "", "", EISDIR},
      {"current directory", ".", "", "", EISDIR},
      {"parent directory", "sub/..", "", "", EISDIR},
      {"root directory", "/", "", "", EISDIR},
      {"FIFO", "fifo", "", "", ENXIO},
      {"empty path", "", "", "", ENOENT},
      {"NUL in the path", std::string("a.log\0x", 7), "", "", ENOENT},
      {"file with two names", "two.log", "", "", EMLINK},
      {"link to a file with two names", "to-two", "", "", EMLINK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::LogLocation where;
    // Starts as a value that no case here expects, so the check below proves that OpenLog sets it
    // each time, to kNone on success too.
    os::LogRefusal refusal = os::LogRefusal::kForeignLink;
    os::Result<os::UniqueFd> opened_log =
        os::OpenLog(testsupport::Posix(), c.path, os::LogAccess::kRead, &where, &refusal);
    // The rules refuse what has two names or too many links; everything
    // else is a call that failed.
    EXPECT_EQ(refusal, c.error == ELOOP    ? os::LogRefusal::kTooManyLinks
                       : c.error == EMLINK ? os::LogRefusal::kManyNames
                                           : os::LogRefusal::kNone);
    if (c.error != 0) {
      EXPECT_EQ(opened_log, os::Failure{c.error});
      continue;
    }
    ASSERT_TRUE(opened_log.ok()) << std::strerror(opened_log.error());
    const os::UniqueFd& fd = *opened_log;
    struct stat opened, expected, by_kernel, directory, expected_directory;
    ASSERT_EQ(::fstat(fd.get(), &opened), 0);
    ASSERT_EQ(::stat(c.file.c_str(), &expected), 0);
    // The table's file shows that the path leads where the case says; the kernel's own resolution
    // of the same path shows that OpenLog agrees with it.
    ASSERT_EQ(::stat(c.path.c_str(), &by_kernel), 0);
    EXPECT_TRUE(SameFile(opened, expected));
    EXPECT_TRUE(SameFile(opened, by_kernel));
    // The text follows the links taken: abs-to-a is a relative path, yet its directory is the
    // absolute root_, because the link's text is absolute.
    EXPECT_EQ(where.directory_path, c.directory);
    EXPECT_EQ(where.name, std::filesystem::path(c.file).filename().string());
    ASSERT_EQ(::fstat(where.directory.get(), &directory), 0);
    // An empty directory text stands for the current directory; stat on an empty path would fail
    // with ENOENT.
    ASSERT_EQ(::stat(c.directory.empty() ? "." : c.directory.c_str(), &expected_directory), 0);
    EXPECT_TRUE(SameFile(directory, expected_directory));
  }
}

// Opens by way of a link, so the flags are checked on a descriptor reached through resolution. The
// location is optional: null is passed for it.
TEST_F(OpenLogPaths, OpensForTheAccessAskedInBlockingMode) {
  struct Case {
    const char* what;
    os::LogAccess access;
    int mode;
    bool append;
  };
  const Case cases[] = {
      {"read", os::LogAccess::kRead, O_RDONLY, false},
      {"update", os::LogAccess::kUpdate, O_RDWR, false},
      {"append", os::LogAccess::kAppend, O_WRONLY, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::Result<os::UniqueFd> opened = os::OpenLog(testsupport::Posix(), "to-a", c.access, nullptr);
    ASSERT_TRUE(opened.ok()) << std::strerror(opened.error());
    const os::UniqueFd& fd = *opened;
    int flags = ::fcntl(fd.get(), F_GETFL);
    // The access mode is a small number, not a set of bits, and O_RDONLY is 0, so it is masked and
    // compared whole.
    EXPECT_EQ(flags & O_ACCMODE, c.mode);
    EXPECT_EQ((flags & O_APPEND) != 0, c.append);
    // O_NONBLOCK keeps an open from waiting on a FIFO, but the descriptor handed back must not
    // carry it.
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
  }
}

TEST_F(OpenLogPaths, AppendWritesAtTheEndAndUpdateDoesNotTruncate) {
  {
    os::Result<os::UniqueFd> fd =
        os::OpenLog(testsupport::Posix(), "a.log", os::LogAccess::kUpdate, nullptr);
    ASSERT_TRUE(fd.ok());
    // Read before the write, since afterwards a truncation could not be seen: "A" written at 0
    // gives "A" either way.
    EXPECT_EQ(testsupport::ReadAll("a.log"), "a");
    ASSERT_EQ(::pwrite(fd->get(), "A", 1, 0), 1);
  }
  {
    os::Result<os::UniqueFd> fd =
        os::OpenLog(testsupport::Posix(), "to-a", os::LogAccess::kAppend, nullptr);
    ASSERT_TRUE(fd.ok());
    ASSERT_EQ(::write(fd->get(), "z", 1), 1);
  }
  // An append at position 0 would have left "z"; "Az" shows that it went after the byte written
  // through the first descriptor.
  EXPECT_EQ(testsupport::ReadAll("a.log"), "Az");
}

// Links owned by other users: a link is followed when its owner is root,
// the running user, or the owner of the file it finally leads to.
class OpenLogOwners : public InTempDir {
 protected:
  // lchown takes bare numbers, so these ids need no account; they only have to differ from root
  // and from each other.
  static constexpr uid_t kNobody = 65534;
  static constexpr uid_t kOther = 12345;

  void SetUp() override {
    if (::geteuid() != 0) {
      const char* ci = std::getenv("CI");
      // With CI set to "true", a run without root fails, so the ownership cases cannot drop out
      // there unnoticed.
      if (ci != nullptr && std::string(ci) == "true") FAIL() << "CI runs as root; this is not";
      GTEST_SKIP() << "giving files to other users needs root";
    }
    InTempDir::SetUp();
    File("root.log", "root");
    File("nobody.log", "nobody");
    File("other.log", "other");
    Directory("rootdir");
    File("rootdir/r.log", "r");
    Directory("nobodydir");
    File("nobodydir/n.log", "n");
    Own("nobody.log", kNobody);
    Own("other.log", kOther);
    Own("nobodydir", kNobody);
    Own("nobodydir/n.log", kNobody);
  }

  void Own(const std::string& name, uid_t owner) {
    // lchown changes a link itself, where chown would change its target. The group -1 leaves the
    // group as it is.
    ASSERT_EQ(::lchown(name.c_str(), owner, static_cast<gid_t>(-1)), 0) << name;
  }
  void OwnedLink(const std::string& target, const std::string& name, uid_t owner) {
    Link(target, name);
    Own(name, owner);
  }
};

// The test runs as root, so root and the running user are the same here; what the table varies is
// the link's owner against the final file's owner.
TEST_F(OpenLogOwners, FollowsALinkOnlyForRootTheRunningUserOrTheFilesOwner) {
  struct OwnedLinkCase {
    std::string name, target;
    uid_t owner;
  };
  struct Case {
    const char* what;
    std::vector<OwnedLinkCase> links;
    std::string path;
    int error;  // 0: opened
  };
  // What counts is the file at the end, not a link or directory on the way. Nobody's link n to
  // root's link r to nobody.log opens, while nobody's link in nobody's own directory to root.log
  // is refused.
  const Case cases[] = {
      {"nobody's link to root's file", {{"l", "root.log", kNobody}}, "l", EPERM},
      {"nobody's link to nobody's file", {{"l", "nobody.log", kNobody}}, "l", 0},
      {"root's link to nobody's file", {{"l", "nobody.log", 0}}, "l", 0},
      {"root's link to root's file", {{"l", "root.log", 0}}, "l", 0},
      {"nobody's link to another user's file", {{"l", "other.log", kNobody}}, "l", EPERM},
      {"nobody's link to a directory on the way to root's file",
       {{"d", "rootdir", kNobody}},
       "d/r.log",
       EPERM},
      {"nobody's link to a directory on the way to nobody's file",
       {{"d", "nobodydir", kNobody}},
       "d/n.log",
       0},
      {"root's link to nobody's link to root's file",
       {{"n", "root.log", kNobody}, {"r", "n", 0}},
       "r",
       EPERM},
      {"nobody's link to root's link to nobody's file",
       {{"r", "nobody.log", 0}, {"n", "r", kNobody}},
       "n",
       0},
      {"nobody's link inside nobody's directory to root's file",
       {{"nobodydir/l", "../root.log", kNobody}},
       "nobodydir/l",
       EPERM},
      {"root's link inside nobody's directory to root's file",
       {{"nobodydir/l", "../root.log", 0}},
       "nobodydir/l",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const OwnedLinkCase& link : c.links) OwnedLink(link.target, link.name, link.owner);
    os::LogRefusal refusal = os::LogRefusal::kNone;
    os::Result<os::UniqueFd> fd =
        os::OpenLog(testsupport::Posix(), c.path, os::LogAccess::kUpdate, nullptr, &refusal);
    if (c.error == 0) {
      EXPECT_TRUE(fd.ok()) << std::strerror(fd.error());
      EXPECT_EQ(refusal, os::LogRefusal::kNone);
    } else {
      EXPECT_EQ(fd, os::Failure{c.error});
      EXPECT_EQ(refusal, os::LogRefusal::kForeignLink);
    }
    // Later cases use the same names, such as "l", and symlink fails on a name that exists. unlink
    // removes the link, not its target.
    for (const OwnedLinkCase& link : c.links) ::unlink(link.name.c_str());
  }
}

}  // namespace
