// RewriteFailure: why a step of the rewrite engine failed, in the engine's
// own terms: what went wrong, where, and the errno only when a call of the
// operating system failed. RewriteStatus: success, or such a failure. The
// job words them for the report (trim/replace_messages.h); nothing here
// prints.
#pragma once

#include <optional>

#include "platform/status.h"

namespace rewrite {

enum class FailureCause {
  kSystemCall,          // a call of the operating system failed (`error`)
  kLogReplaced,         // the log's path leads to another file than the one read
  kWorkFileReplaced,    // the work file is another than the one created
  kLogCutShort,         // someone else cut the log short after it was read
  kAppendCutShort,      // the program's own append reached the log only in part
  kWritersNeverPaused,  // writers never left the log alone long enough
  kBadRequest,          // the request does not hold together (a caller's mistake)
  kArchiveForeignLink,  // the archive's path has a symbolic link of a user not allowed
  kArchiveManyNames,    // the archive has more than one name
  kArchiveNotAllowed,   // the archive is the log, the work file or the record
  kArchiveIsOtherLog,   // the archive is another log of the configuration
  kArchiveShared,       // the archive is also that of a log in another directory
  kCompressorFailed,    // zlib or libzstd refused the archive's cut lines
};

enum class FailurePlace {
  kLog,         // the log: opening, measuring, reserving, changing it
  kReadingLog,  // reading the log's kept part for the work file, or its cut part
                // for the archive
  kWorkFile,    // writing the new content into the work file, or its sync
  kArchive,     // opening, writing or syncing the archive of the cut lines
};

struct RewriteFailure {
  FailureCause cause = FailureCause::kSystemCall;
  FailurePlace place = FailurePlace::kLog;
  int error = 0;  // for kSystemCall: the errno of the call

  bool operator==(const RewriteFailure&) const = default;
};

// A failed call of the system, by the status it gave.
inline RewriteFailure CallFailed(const os::Status& status,
                                 FailurePlace place = FailurePlace::kLog) {
  return {FailureCause::kSystemCall, place, status.error()};
}

class RewriteStatus {
 public:
  RewriteStatus() = default;  // success
  RewriteStatus(const RewriteFailure& failure)
      : failure_(failure) {}  // NOLINT: a failure is a status
  RewriteStatus(FailureCause cause)
      : failure_(RewriteFailure{cause, FailurePlace::kLog, 0}) {}  // NOLINT
  // Success, or the failed call of the system that `status` tells of.
  static RewriteStatus Of(const os::Status& status, FailurePlace place = FailurePlace::kLog) {
    if (status.ok()) return {};
    return CallFailed(status, place);
  }

  bool ok() const { return !failure_; }
  // Only when !ok().
  const RewriteFailure& failure() const { return *failure_; }

 private:
  std::optional<RewriteFailure> failure_;
};

}  // namespace rewrite
