// How the job reports a replacement of the log that failed
// (rewrite/replace_log.h): one table from where and why it failed to the
// message, the file the detail line names, the cause's words and the
// entry's result. The words of the causes are those that CauseOf
// (common/failure_cause.h) gives a call's errno; the replacement's own
// findings have words of their own.
#pragma once

#include <string>
#include <string_view>

#include "rewrite/replace_log.h"
#include "rewrite/rewrite_failure.h"
#include "trim/trim_result.h"

namespace trim {

// The messages that the job prints for its own failures too: a read of the
// log that failed, and a work file that could not be written or closed.
inline constexpr std::string_view kMsgReadFailed = "Fehler beim Lesen des LogFiles ! Abbruch ...";
inline constexpr std::string_view kMsgWorkNotClosed =
    "Fehler beim Schliessen des gekürzten LogFiles ! Abbruch ...";

struct ReplaceReport {
  std::string_view message;
  bool names_work_file;  // the detail line names the work file (else the log)
  TrimResult result;
  bool names_archive = false;  // the detail line names the archive
};

// The report of a replacement that failed with `failure`; `outcome` is
// kUnchanged or kPending (the next run finishes the replacement).
ReplaceReport ReportOf(rewrite::ReplaceOutcome outcome, const rewrite::RewriteFailure& failure);

// The words for the cause of `failure` in a detail line.
std::string CauseText(const rewrite::RewriteFailure& failure);

// The cause's words for an entry of the record's name that the program did
// not make and so leaves alone.
inline constexpr std::string_view kCauseEntryInTheWay = "ein Eintrag dieses Namens ist im Weg";

}  // namespace trim
