// Trimming by date: keeps the entries of the last `Days` days of a log. The
// date of a line is read by the date layout, from the first occurrence of
// its anchor on where it has one (anchored_line.h); a line without a date
// of its own follows the dated line above it (or, before the first dated
// line, the first dated line). When every line carries a date, a line that
// does not hold the anchor has an unreadable date. Blank lines are kept
// only as the single blank line after a kept line. The day is the clock of
// the chooser's Env (Now()), taken when the log is announced, and local
// time is that Env's.
//
// DatesChooser reads the log and keeps the entries of those days
// (log_chooser.h); it prints the first date, the oldest day kept, the last
// date and the pack rate, and asks for the log to be rewritten only when a
// line was cut. A date it cannot read, or a choice that would cut every
// line of a log written to on a kept day, is a date failure with its
// detail line printed. CutItByDate runs it in the work-file procedure
// (trim_job.h), which never rewrites in a dry run, and gives
// TrimResult::kDone or the result of the step that failed with its message
// printed, and whether the run must end.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dates/date_layout.h"
#include "dates/datum.h"
#include "dates/keep_date.h"
#include "platform/env.h"
#include "trim/archive_target.h"
#include "trim/log_chooser.h"
#include "trim/run_mode.h"
#include "trim/trim_result.h"
#include "trim/writer_look.h"

namespace trim {

class DatesChooser : public LogChooser {
 public:
  // Reads the log, the clock and local time through `env`.
  DatesChooser(os::Env& env, int32_t days, const dates::DateLayout& layout)
      : env_(env), days_(days), layout_(layout) {}
  void Begin() override;
  Choice Choose(const LogView& log, KeptPart& kept) override;
  void Describe(TrimReport& report) const override;

 private:
  os::Env& env_;
  int32_t days_;
  const dates::DateLayout& layout_;
  dates::Datum AktDate_;        // today
  dates::Datum KeepDate_;       // the last day that is cut
  dates::Datum StartOfNewLog_;  // the oldest day kept
  bool begun_ = false;
  std::optional<dates::Datum> first_date_;  // once read
  std::optional<dates::Datum> last_date_;   // once the log is read to its end
};

TrimOutcome CutItByDate(os::Env& env, std::string_view FileName, int32_t Days,
                        const dates::DateLayout& layout, RunMode mode, WriterLook& writers,
                        const ArchiveTarget& archive = {});

}  // namespace trim
