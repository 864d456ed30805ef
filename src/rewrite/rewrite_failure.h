// RewriteFailure: why a replacement of a log (replace_log.h) failed, in the
// terms of the replacement: what went wrong, where, and the errno only when
// a call of the operating system failed. The job words it for the report
// (trim/replace_messages.h); nothing here prints.
#pragma once

namespace rewrite {

enum class FailureCause {
  kSystemCall,        // a call of the operating system failed (`error`)
  kLogReplaced,       // the log's path leads to another file than the one read
  kWorkFileReplaced,  // the work file is another than the one created
  kLogCutShort,       // someone else cut the log short after it was read
  kBadRequest,        // the request does not hold together (a caller's mistake)
};

enum class FailurePlace {
  kLog,         // the log: opening, measuring, reserving, changing it
  kReadingLog,  // reading the log's kept part for the work file
  kWorkFile,    // writing the new content into the work file, or its sync
};

struct RewriteFailure {
  FailureCause cause = FailureCause::kSystemCall;
  FailurePlace place = FailurePlace::kLog;
  int error = 0;  // for kSystemCall: the errno of the call

  bool operator==(const RewriteFailure&) const = default;
};

}  // namespace rewrite
