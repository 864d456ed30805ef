// Trimming by bytes: keeps roughly the last `Bytes` bytes of a log, cut at a
// line start: from the offset `Bytes` before the end it goes back to the
// nearest line feed at or before that offset (so the line that holds it is
// kept whole, its line end included) and keeps everything after it.
//
// BytesChooser reads the log around the cut and keeps the rest
// (log_chooser.h); it prints the old and new lengths and the pack rate, and
// asks for the log to be rewritten only when something before the cut
// remains to be dropped. CutItByBytes runs it in the work-file procedure
// (trim_job.h), which never rewrites in a dry run, and gives
// TrimResult::kDone or the result of the step that failed with its message
// printed, and whether the run must end.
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

class BytesChooser : public LogChooser {
 public:
  // Reads the log through `env`.
  BytesChooser(os::Env& env, int64_t bytes) : env_(env), bytes_(bytes) {}
  Choice Choose(const LogView& log, KeptPart& kept) override;

 private:
  os::Env& env_;
  int64_t bytes_;
};

TrimOutcome CutItByBytes(os::Env& env, std::string_view FileName, int64_t Bytes, RunMode mode,
                         WriterLook& writers, const ArchiveTarget& archive = {});

}  // namespace trim
