/*
 * Checks which names in a configuration directory are read, and in what order. The first test
 * judges single names; the second lists a directory of an in-memory file system, where the same
 * filter and a byte-wise sort apply, and then makes the listing fail to see its errno handed on.
 */
#include "driver/config_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_env.h"
#include "test_support.h"

namespace {

TEST(IsConfigFileName, LeavesOutWhatToolsLeaveBehind) {
  struct Case {
    const char* name;
    bool read;
  };
  // A suffix counts only at the very end and with its dot: web.dpkg-old is left out,
  // a.dpkg-old.cfg and rpmnew are read.
  const Case cases[] = {
      {"10-web", true},         {"nginx.cfg", true},     {"a.dpkg-old.cfg", true},
      {"rpmnew", true},         {".hidden", false},      {".", false},
      {"web.cfg~", false},      {"web.dpkg-old", false}, {"web.dpkg-new", false},
      {"web.dpkg-dist", false}, {"web.dpkg-tmp", false}, {"web.rpmnew", false},
      {"web.rpmsave", false},   {"web.ucf-old", false},  {"web.ucf-new", false},
      {"web.ucf-dist", false},  {"web.cfg.bak", true},   {"web~.cfg", true},
  };
  for (const Case& c : cases) EXPECT_EQ(driver::IsConfigFileName(c.name), c.read) << c.name;
}

TEST(ConfigFileNames, ListsTheNamesToReadInByteOrder) {
  testenv::MemoryEnv env;
  env.tree().AddDirectory("/conf.d");
  // Added out of order. "B" (0x42) must come before "a" (0x61), and the name starting with 0xC3
  // comes last only if bytes compare as unsigned.
  for (const char* name : {"b", "a~", "B", "\xc3\xa4", ".a", "a", "a.dpkg-new"}) {
    env.tree().AddFile(std::string("/conf.d/") + name, "");
  }
  env.tree().AddDirectory("/conf.d/sub");
  os::Result<int> directory = env.OpenAt(AT_FDCWD, "/conf.d", O_PATH | O_DIRECTORY, 0);
  ASSERT_TRUE(directory.ok());
  // Names alone decide here; a directory is left out when it is read.
  EXPECT_EQ(driver::ConfigFileNames(env, *directory),
            (std::vector<std::string>{"B", "a", "b", "sub", "\xc3\xa4"}));
  env.faults().Fail(testenv::Call::kListDirectory, "", EACCES);
  EXPECT_EQ(driver::ConfigFileNames(env, *directory), os::Failure{EACCES});
  EXPECT_EQ(env.Close(*directory), os::Status());
}

}  // namespace
