// The command line: options, then the path of the configuration file.
//
//   stoppel [options] [--] <config>   a run
//   stoppel -h | --help               the usage text with the options
//   stoppel --version                 the version line alone
//
// The options of a run, in any order and combination:
//   -n, --dry-run   a dry run
//   --strict        exit status 3 for a run that went through with a faulty entry
//   -q, --quiet     only the faulty entries and what ends the run are printed
//   --json          the report as JSON lines
//
// Options stand before the path: "--" ends them, and so does the first
// argument that does not begin with '-' (a lone "-" is a path). They are
// read from left to right, and the first --help, --version or unknown
// option decides what the program does, whatever follows it. Otherwise
// exactly one argument must remain, the path. Options are not combined
// ("-nh" is unknown) and long options are not abbreviated.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "trim/run_mode.h"

enum class Command : uint8_t { kRun, kHelp, kVersion, kUnknownOption, kWrongCount };

struct CommandLine {
  Command command = Command::kWrongCount;
  RunMode mode = RunMode::kReal;
  bool strict = false;
  bool quiet = false;
  bool json = false;
  // kRun: the configuration path; kUnknownOption: the option as given.
  std::string_view argument;
};

// Reads the arguments that follow the program's name.
CommandLine ReadCommandLine(std::span<char* const> args);
