// Trimming by lines: keeps the last `Lines` lines of a log. A line is the
// bytes up to and including a line feed; a last line without one counts.
//
// LinesChooser reads the log and keeps its last lines (log_chooser.h); it
// prints the old and new line counts and the pack rate, and asks for the
// log to be rewritten only when a line was cut. CutItByLines runs it in the
// work-file procedure (trim_job.h), which never rewrites in a dry run, and
// gives TrimResult::kDone or the result of the step that failed with its
// message printed, and whether the run must end.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/env.h"
#include "trim/archive_target.h"
#include "trim/log_chooser.h"
#include "trim/run_mode.h"
#include "trim/trim_result.h"
#include "trim/writer_look.h"

namespace trim {

class LinesChooser : public LogChooser {
 public:
  // Reads the log through `env`.
  LinesChooser(os::Env& env, int64_t lines) : env_(env), lines_(lines) {}
  Choice Choose(const LogView& log, KeptPart& kept) override;

 private:
  os::Env& env_;
  int64_t lines_;
};

TrimOutcome CutItByLines(os::Env& env, std::string_view FileName, int64_t Lines, RunMode mode,
                         WriterLook& writers, const ArchiveTarget& archive = {});

}  // namespace trim
