/*
 * Checks the path helpers as work on text alone, with no file system behind them: a path is split
 * into names, a directory and a name are joined, and a PathText is led step by step through a
 * resolution.
 */
#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// A trailing slash becomes a last ".", so "a/" still differs from "a" and keeps its demand for a
// directory. A leading slash leaves no trace in the names.
TEST(SplitPath, GivesTheNamesInOrder) {
  struct Case {
    std::string path;
    Names names;
  };
  const Case cases[] = {
      {"", {}},
      {"/", {}},
      {"//", {}},
      {"a", {"a"}},
      {"/a/b", {"a", "b"}},
      {"a//b", {"a", "b"}},
      {"a/./b", {"a", ".", "b"}},
      {"../a", {"..", "a"}},
      {"a/", {"a", "."}},
      {"a//", {"a", "."}},
      {"/a/b/", {"a", "b", "."}},
      {".", {"."}},
      {"my logs/a b", {"my logs", "a b"}},
      {"x\\y:z", {"x\\y:z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(os::SplitPath(c.path), c.names);
  }
}

// An empty directory is the current one and gets no slash, as "/a.log" would name a file in the
// root.
TEST(JoinPath, PutsOneSlashBetween) {
  struct Case {
    std::string directory, name, joined;
  };
  const Case cases[] = {
      {"", "a.log", "a.log"},
      {"/", "a.log", "/a.log"},
      {"/var/log", "a.log", "/var/log/a.log"},
      {"logs", "a.log", "logs/a.log"},
      {"..", "a.log", "../a.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory + " + " + c.name);
    EXPECT_EQ(os::JoinPath(c.directory, c.name), c.joined);
  }
}

// Steps: a name goes down, ".." goes up.
TEST(PathText, FollowsTheStepsOfAResolution) {
  struct Case {
    const char* what;
    bool absolute;
    Names steps;
    std::string text;
  };
  const Case cases[] = {
      {"the current directory", false, {}, ""},
      {"the root", true, {}, "/"},
      {"down twice", true, {"var", "log"}, "/var/log"},
      {"down and up", true, {"var", "log", ".."}, "/var"},
      {"up from the root stays there", true, {"..", "..", "etc"}, "/etc"},
      {"relative, down", false, {"a", "b"}, "a/b"},
      {"relative, down and up to the start", false, {"a", ".."}, ""},
      {"relative, up from the start", false, {"..", "..", "x"}, "../../x"},
      {"relative, up, down, up", false, {"..", "x", ".."}, ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::PathText text;
    // Restart has to drop this name, or it would show up in the texts below.
    text.Down("left over from before");
    text.Restart(c.absolute);
    for (const std::string& step : c.steps) {
      if (step == "..") {
        text.Up();
      } else {
        text.Down(step);
      }
    }
    // Up removes the last name, but never a leading "..": from "..", "x", ".." only x goes, which
    // leaves "..".
    EXPECT_EQ(text.Text(), c.text);
  }
}

}  // namespace
