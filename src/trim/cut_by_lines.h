// CutItByLines: keeps the last `Lines` lines of a log. Lines are counted
// after the line-end translation (a CR LF is one line end, a last line
// without one counts). Prints the old and new line counts and the pack rate;
// the log is rewritten only when a line was cut, and never in a dry run.
#pragma once

#include <cstdint>
#include <string_view>

#include "trim/run_mode.h"

int32_t CutItByLines(std::string_view FileName, int32_t Lines, RunMode mode);
