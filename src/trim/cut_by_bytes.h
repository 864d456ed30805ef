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

#include "trim/log_chooser.h"
#include "trim/run_mode.h"
#include "trim/trim_result.h"
#include "trim/writer_look.h"

class BytesChooser : public LogChooser {
 public:
  explicit BytesChooser(int64_t bytes) : bytes_(bytes) {}
  Choice Choose(const LogView& log, KeptPart& kept) override;

 private:
  int64_t bytes_;
};

TrimOutcome CutItByBytes(std::string_view FileName, int64_t Bytes, RunMode mode,
                         WriterLook& writers, std::string_view archive = {});
