// Finishing a replacement of a log (replace_log.h) that a run before left
// unfinished: a kill, a power cut, a failure after the log was touched, or
// writers that never left the log alone long enough. The record file in
// the directory (record_file.h) says what it was to do.
//
// The record is read first. One that was made but never written marked
// nothing: it goes, with the work file. One that cannot be applied (cut short,
// damaged, of another version, naming a log outside the directory, or
// whose log is gone or is another file now) is kept under a ".kept" name,
// with the work file. Otherwise the log is opened by the record's name and
// must be the file recorded (by its origin, on the file system of the
// directory); it is locked and scanned for the program's own appends of
// the record's nonce (marker_scan.h). None means that the log was never
// touched or is finished, and the record and the work file go (an archive
// that the record notes is first cut back to its length before the trim,
// unless the record says the log was marked). Else steps
// 3 to 5 of the replacement are done again (rewrite_steps.h), from the new
// content where the record says it is: the work file, which must be the
// one recorded and hold it whole, or the log's listed ranges (a work file
// is then made, or emptied, in case the lines appended since must go
// there). Every line appended meanwhile stays, once.
//
// The caller holds the directory's lock and holds back termination
// signals. Every call goes through the Env it is given.
#pragma once

#include <optional>
#include <string>

#include "platform/env.h"
#include "rewrite/cut_record.h"
#include "rewrite/rewrite_failure.h"

namespace rewrite {

enum class RecoveryOutcome {
  kNoRecord,     // nothing to finish
  kFinished,     // an interrupted replacement was finished
  kNothingLeft,  // the record's log was untouched or already finished; the record went
  kKept,         // the record cannot be applied (see `problem`; kNone: its log
                 // is gone or is another file now); it was kept under `kept_name`
  kFailed,       // finishing failed (`failure`); the record stays for a later run
  kRefused,      // an entry of the record's name that this program did not make
};

struct RecoveryResult {
  RecoveryOutcome outcome = RecoveryOutcome::kNoRecord;
  std::string log_name;   // the record's log, when it names one
  std::string kept_name;  // for kKept: the record's new name ("" when it could not be renamed)
  RecordProblem problem = RecordProblem::kNone;
  // For kFailed: why; none when writers never left the log alone long
  // enough.
  std::optional<RewriteFailure> failure;
};

// Finishes what a record in the directory says, before anything else is
// done there. `directory` refers to it (O_PATH will do), `syncable_directory`
// is a descriptor of it that fsync accepts; `work_name` is the work file's
// name.
RecoveryResult FinishInterruptedCut(os::Env& env, int directory, int syncable_directory,
                                    const std::string& work_name);

}  // namespace rewrite
