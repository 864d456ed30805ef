// CutItByBytes: keeps roughly the last `Bytes` bytes of a log, cut at a line
// start: from the offset `Bytes` before the end it goes back to the nearest
// line feed at or before that offset (so the line that holds it is kept
// whole, its line end included) and keeps everything after it. Prints the
// old and new lengths and the pack rate; the log is rewritten only when
// something before the cut remains to be dropped, and never in a dry run.
// Gives TrimResult::kDone, or the result of the step that failed with its
// message printed (the work-file procedure's, trim_job.h), and whether the
// run must end.
#pragma once

#include <cstdint>
#include <string_view>

#include "trim/run_mode.h"
#include "trim/trim_result.h"

TrimOutcome CutItByBytes(std::string_view FileName, int64_t Bytes, RunMode mode);
