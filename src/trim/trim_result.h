// The result of trimming one log, as the trimmers give it to the driver.
// Every result but kDone counts the entry as faulty in the run summary. The
// numbers are the program's result codes (the README names them); that the
// run must end is no result but says TrimOutcome::run_must_end.
#pragma once

#include <cstdint>

#include "trim/trim_report.h"

namespace trim {

enum class TrimResult : int32_t {
  kDone = 0,                  // carried out; the log replaced when something was cut
  kLogNotOpened = 6,          // the log cannot be opened for reading
  kWorkFileNotOpened = 7,     // the work file cannot be made
  kLogNotClosed = 7,          // the log cannot be closed (the same code, as it always had)
  kWorkFileNotClosed = 8,     // the work file cannot be written or closed (its content is not safe)
  kReplaceFailed = 9,         // the log could not be overwritten; it is unchanged
  kWorkFileDeletedLate = 10,  // the first deletion of the work file failed
  kDateUnreadable = 11,       // a date in the log cannot be read
  kLogReadFailed = 12,        // reading the log failed before its end
  kLogIsWorkFile = 13,        // the log carries the name of the work file
  kLogPartlyWritten = 14,     // overwriting the log failed midway; the next
                              // run finishes it
  kCutNotMade = 15,           // writers never left the log alone long enough
                              // for the cut; the next run finishes it
  kUnfinishedCut = 16,        // the log holds the marker of a cut whose record
                              // cannot be applied; it is left as it is
  kStopped = 17,              // a termination signal stopped the entry before
                              // the log was changed; its work file is gone
  kWriterWithoutAppend = 18,  // another process holds the log open for writing
                              // without O_APPEND; the log is left as it is
  kArchiveFailed = 19,        // the archive of the cut lines could not be opened,
                              // written or synced; the log and the archive are
                              // left as they were
};

// What a trimmer gives: its result, whether the run must end now (a work
// file could not be removed; the driver ends with exit status 10), and its
// figures for the report.
struct TrimOutcome {
  TrimResult result = TrimResult::kDone;
  bool run_must_end = false;
  TrimReport report;
};

}  // namespace trim
