// CutItByLines: keeps the last `Lines` lines of a log. A line is the bytes
// up to and including a line feed; a last line without one counts. Prints
// the old and new line counts and the pack rate; the log is rewritten only
// when a line was cut, and never in a dry run.
// Gives TrimResult::kDone, or the result of the step that failed with its
// message printed (the work-file procedure's, trim_job.h), and whether the
// run must end.
#pragma once

#include <cstdint>
#include <string_view>

#include "trim/run_mode.h"
#include "trim/trim_result.h"

TrimOutcome CutItByLines(std::string_view FileName, int64_t Lines, RunMode mode);
