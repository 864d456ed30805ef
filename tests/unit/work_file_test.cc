#include "trim/work_file.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

TEST(NamesWorkFile, IsTrueExactlyForTheWorkFilesName) {
  struct Case {
    std::string path;
    bool names;
  };
  const Case cases[] = {
      {"$cuttemp.$$$", true},    {"logs/$cuttemp.$$$", true}, {"/x/$cuttemp.$$$", true},
      {"$cuttemp.$$$x", false},  {"x$cuttemp.$$$", false},    {"$CUTTEMP.$$$", false},
      {"$cuttemp.$$$/x", false}, {"logs/server.log", false},  {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NamesWorkFile(c.path), c.names);
  }
}

}  // namespace
