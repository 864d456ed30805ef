/*
 * Reads the arguments in one pass into a CommandLine that starts as kWrongCount and becomes a run
 * only once a single path remains.
 */
#include "driver/command_line.h"

namespace {

bool IsOption(std::string_view arg) {
  return arg.size() >= 2 && arg[0] == '-';
}

}  // namespace

CommandLine ReadCommandLine(std::span<char* const> args) {
  CommandLine line;
  size_t next = 0;
  for (; next < args.size(); ++next) {
    std::string_view arg = args[next];
    if (arg == "--") {
      // The break skips the loop's own increment; without this step `--` itself would count as the
      // path.
      ++next;
      break;
    }
    if (!IsOption(arg)) break;
    if (arg == "-n" || arg == "--dry-run") {
      line.mode = RunMode::kDryRun;
    } else if (arg == "--strict") {
      line.strict = true;
    } else if (arg == "-q" || arg == "--quiet") {
      line.quiet = true;
    } else if (arg == "--json") {
      line.json = true;
    } else if (arg == "-h" || arg == "--help") {
      line.command = Command::kHelp;
      return line;
    } else if (arg == "--version") {
      line.command = Command::kVersion;
      return line;
    } else {
      line.command = Command::kUnknownOption;
      line.argument = arg;
      return line;
    }
  }
  // `next` never exceeds args.size(), so the difference cannot wrap; `-n a b` leaves 2.
  if (args.size() - next != 1) return line;  // kWrongCount
  line.command = Command::kRun;
  line.argument = args[next];
  return line;
}
