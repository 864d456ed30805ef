// Before a log is trimmed: whether it holds a cut that an earlier run began
// and that no run can finish. A record that cannot be applied stays beside
// the log (kept under a ".kept" name, or where it is when it cannot be
// renamed or is not the program's own); while the log still holds the
// marker of that cut (cut_marker.h), its start may already be overwritten
// by the new content, and a trim from scratch would take the half-written
// log for the log. Such a log is only ever finished from its record, by
// hand.
//
// The records looked at are "$cuttemp.rec" and its kept names (every name
// that begins "$cuttemp.rec.kept": ".kept", ".kept.1", ...) in the log's
// directory, found by listing it; entries of those names that are not
// regular files are no records. A record that reads whole names its log (by name or by inode
// number) and the nonce of its markers: only that log, and only a marker of
// that nonce, counts. A record that does not read whole, or that is not
// the program's own (another owner, more than one name) and so is not
// read, may name any log of the directory: any marker counts. A record
// that was made but never written marked nothing.
//
// The caller holds the directory's lock (a dry run: none). Every call goes
// through the Env it is given; the log and the records are read with their
// access time left alone where the process may.
#pragma once

#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/file_info.h"
#include "platform/status.h"
#include "rewrite/cut_record.h"

namespace rewrite {

enum class LiveRecord {
  kLook,              // "$cuttemp.rec" is one that a run before could not apply
  kLookIfUnreadable,  // a dry run: a record that reads whole is the next run's to finish
};

struct UnfinishedCut {
  std::string record_name;  // the record's name in the directory
  // Why it cannot be applied: kNone for a record that reads whole (kept,
  // its log another file or gone when it was kept), kDamaged also for one
  // that is not the program's own.
  RecordProblem problem = RecordProblem::kNone;
  bool foreign = false;  // not the program's own, so not read
};

// The record of the unfinished cut that the log `log_fd` (named `log_name`
// in `directory`, described by `log`) holds the marker of; none when it
// holds none. Fails with the errno of the listing of the directory, or of a
// read of the log or of a record, that failed.
os::Result<std::optional<UnfinishedCut>> FindUnfinishedCut(os::Env& env, int directory,
                                                           const std::string& log_name, int log_fd,
                                                           const os::FileInfo& log,
                                                           LiveRecord live);

}  // namespace rewrite
