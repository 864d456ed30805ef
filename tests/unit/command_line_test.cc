/*
 * Feeds argument lists, without a program name, to ReadCommandLine and checks the command, mode
 * and argument it derives from them. The first table covers where the options end, which option
 * decides the command and when the number of paths is wrong. The second covers the report options
 * and their combinations. Both tests turn a row's strings into a vector of char pointers and name
 * the row by its arguments.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<std::string> args;
  Command command;
  // Compared for every command, the failing ones included, since it tells whether -n was read
  // before the scan ended: "-n --bogus" expects kDryRun, "a.cfg -n" expects kReal.
  RunMode mode;
  std::string argument;  // what `argument` must hold for kRun and kUnknownOption
};

TEST(ReadCommandLine, OptionsBeforeThePath) {
  using enum Command;
  constexpr RunMode real = RunMode::kReal;
  constexpr RunMode dry = RunMode::kDryRun;
  // After -- the next argument is the path whatever it looks like, so "-n -- -n" is a dry run on a
  // file named -n. A lone - and an empty string are paths too, while three dashes are an unknown
  // option. Short options cannot be joined: -nh is unknown as a whole and leaves the mode at
  // kReal.
  const Case cases[] = {
      {{"a.cfg"}, kRun, real, "a.cfg"},
      {{"-n", "a.cfg"}, kRun, dry, "a.cfg"},
      {{"--dry-run", "a.cfg"}, kRun, dry, "a.cfg"},
      {{"-n", "-n", "a.cfg"}, kRun, dry, "a.cfg"},
      {{"-n", "--", "a.cfg"}, kRun, dry, "a.cfg"},
      {{"-n", "-n", "--", "a.cfg"}, kRun, dry, "a.cfg"},
      {{"-n", "--", "-n"}, kRun, dry, "-n"},
      {{"--", "-n"}, kRun, real, "-n"},
      {{"--", "--help"}, kRun, real, "--help"},
      {{"--", "--"}, kRun, real, "--"},
      {{"-"}, kRun, real, "-"},
      {{"-n", "-"}, kRun, dry, "-"},
      {{""}, kRun, real, ""},
      {{"a b.cfg "}, kRun, real, "a b.cfg "},
      // After the path every argument counts as a path.
      {{"a.cfg", "-n"}, kWrongCount, real, ""},
      {{"a.cfg", "--help"}, kWrongCount, real, ""},
      {{}, kWrongCount, real, ""},
      {{"-n"}, kWrongCount, dry, ""},
      {{"--"}, kWrongCount, real, ""},
      {{"-n", "--"}, kWrongCount, dry, ""},
      {{"a.cfg", "b.cfg"}, kWrongCount, real, ""},
      {{"--", "a.cfg", "b.cfg"}, kWrongCount, real, ""},
      // The first of --help, --version and an unknown option decides.
      {{"-h"}, kHelp, real, ""},
      {{"--help"}, kHelp, real, ""},
      {{"-h", "a.cfg"}, kHelp, real, ""},
      {{"-n", "-h", "a", "b"}, kHelp, dry, ""},
      {{"--help", "a.cfg", "b.cfg"}, kHelp, real, ""},
      {{"-n", "--help"}, kHelp, dry, ""},
      {{"--version"}, kVersion, real, ""},
      {{"--version", "a.cfg"}, kVersion, real, ""},
      {{"-n", "--version"}, kVersion, dry, ""},
      {{"--version", "--help"}, kVersion, real, ""},
      {{"--help", "--version"}, kHelp, real, ""},
      {{"--help", "-x"}, kHelp, real, ""},
      {{"-x", "--help"}, kUnknownOption, real, "-x"},
      {{"-n", "--bogus", "a.cfg"}, kUnknownOption, dry, "--bogus"},
      {{"-nh"}, kUnknownOption, real, "-nh"},
      {{"--dry"}, kUnknownOption, real, "--dry"},
      {{"--dry-run=yes", "a.cfg"}, kUnknownOption, real, "--dry-run=yes"},
      {{"-V"}, kUnknownOption, real, "-V"},
      {{"---"}, kUnknownOption, real, "---"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The brackets make empty arguments and trailing blanks visible: "a b.cfg " shows as [a b.cfg
    // ].
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    std::vector<char*> argv;
    // The pointers lead into the const strings of the table, which outlive the call. The cast only
    // satisfies the parameter's type, so ReadCommandLine must not write through them.
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    CommandLine line = ReadCommandLine(argv);
    EXPECT_EQ(line.command, c.command);
    EXPECT_EQ(line.mode, c.mode);
    // For the other commands the argument is not compared; the empty strings in those rows are
    // only fill.
    if (c.command == kRun || c.command == kUnknownOption) {
      EXPECT_EQ(line.argument, c.argument);
    }
  }
}

TEST(ReadCommandLine, ReportOptionsCombine) {
  struct ReportCase {
    std::vector<std::string> args;
    Command command;
    bool dry, strict, quiet, json;
    std::string argument;
  };
  using enum Command;
  // Options combine in any order, but each has to match exactly: --Strict and --json=yes are
  // unknown, and so is the joined -qn. In "--quiet --strict -- --json" the last argument is the
  // path, so json stays false.
  const ReportCase cases[] = {
      {{"a.cfg"}, kRun, false, false, false, false, "a.cfg"},
      {{"--strict", "a.cfg"}, kRun, false, true, false, false, "a.cfg"},
      {{"-q", "a.cfg"}, kRun, false, false, true, false, "a.cfg"},
      {{"--quiet", "a.cfg"}, kRun, false, false, true, false, "a.cfg"},
      {{"--json", "a.cfg"}, kRun, false, false, false, true, "a.cfg"},
      {{"-n", "--json", "a.cfg"}, kRun, true, false, false, true, "a.cfg"},
      {{"--quiet", "--strict", "--", "--json"}, kRun, false, true, true, false, "--json"},
      {{"--json", "-q", "--strict", "-n", "a.cfg"}, kRun, true, true, true, true, "a.cfg"},
      {{"a.cfg", "--strict"}, kWrongCount, false, false, false, false, ""},
      {{"-qn", "a.cfg"}, kUnknownOption, false, false, false, false, "-qn"},
      {{"--Strict", "a.cfg"}, kUnknownOption, false, false, false, false, "--Strict"},
      {{"--json=yes", "a.cfg"}, kUnknownOption, false, false, false, false, "--json=yes"},
  };
  for (const ReportCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    std::vector<char*> argv;
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    CommandLine line = ReadCommandLine(argv);
    EXPECT_EQ(line.command, c.command);
    // Unlike in the first test, the argument is compared for every command here, so a wrong count
    // has to leave it empty.
    EXPECT_EQ(line.argument, c.argument);
    // The flags are compared only for a run; the false values in the other rows say nothing about
    // what was read.
    if (c.command != kRun) continue;
    EXPECT_EQ(line.mode == RunMode::kDryRun, c.dry);
    EXPECT_EQ(line.strict, c.strict);
    EXPECT_EQ(line.quiet, c.quiet);
    EXPECT_EQ(line.json, c.json);
  }
}

}  // namespace
