// The command line: options, then the path of the configuration file.
//
//   stoppel [-n | --dry-run] [--] <config>   a run; with -n a dry run
//   stoppel -h | --help                      the usage text with the options
//   stoppel --version                        the version line alone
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

namespace driver {

enum class Command : uint8_t { kRun, kHelp, kVersion, kUnknownOption, kWrongCount };

struct CommandLine {
  Command command = Command::kWrongCount;
  trim::RunMode mode = trim::RunMode::kReal;
  // kRun: the configuration path; kUnknownOption: the option as given.
  std::string_view argument;
};

// Reads the arguments that follow the program's name.
CommandLine ReadCommandLine(std::span<char* const> args);

}  // namespace driver
