// CutItByDate: keeps the entries of the last `Days` days of a log. The date
// of a line is read by the date layout; a line without a date of its own
// follows the dated line above it (or, before the first dated line, the
// first dated line). Blank lines are kept only as the single blank line
// after a kept line. Prints the first date, the oldest day kept, the last
// date and the pack rate; the log is rewritten only when a line was cut,
// and never in a dry run. The day is the Env's clock (os::CurrentEnv().Now()).
// Gives TrimResult::kDone, or the result of the step that failed with its
// message printed (the work-file procedure's, trim_job.h), and whether the
// run must end.
#pragma once

#include <cstdint>
#include <string_view>

#include "dates/date_layout.h"
#include "dates/keep_date.h"
#include "trim/run_mode.h"
#include "trim/trim_result.h"

TrimOutcome CutItByDate(std::string_view FileName, int32_t Days, const DateLayout& layout,
                        RunMode mode);
