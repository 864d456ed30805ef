// RewriteSteps: the steps that change a log under rewrite once its record
// is made, the same for the replacement and for the recovery that finishes
// it after a run was cut short; each can be done again from the record.
//
//   Finish()      by the record's method:
//   - collapse:   the new content's last block, with the lines that writers
//                 appended since the record, appended at a block boundary
//                 behind a marker (one write; made again when a writer's
//                 append slipped in between the look at the log's size and
//                 that write, up to 1000 times); synced; the new content's
//                 whole blocks written over the start of the log and
//                 synced; the blocks from their end to that boundary
//                 collapsed out of the file, and synced;
//   - cut to length: a marker appended and synced; the new content written
//                 over the start of the log; the lines appended since the
//                 record moved down behind it, again until a look finds
//                 nothing new; the log cut to that length, and synced (a line
//                 appended between the last look and the cut is lost).
//   Where the record notes an archive, it is rewritten once the first
//   marker is synced, to say that the log is marked (cut_record.h).
//   Where the lines appended since the record are too many to carry, or
//   would land on bytes that the record still points to (rewrite_plan.h),
//   they go into the work file first, with the new content, which is
//   synced, the log marked beyond them, and the record rewritten to point
//   to the work file (a rebase).
//
// The objects it works with belong to the caller and outlive it. Every
// call goes through the Env it is given; a failure says what went wrong
// (rewrite_failure.h): a call that failed, with its errno, the log cut
// short by someone else, or an own append that reached it only in part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "rewrite/new_content.h"
#include "rewrite/own_appends.h"
#include "rewrite/record_file.h"
#include "rewrite/rewrite_failure.h"
#include "rewrite/target_log.h"
#include "textio/byte_range.h"
#include "textio/raw_text.h"

namespace rewrite {

class RewriteSteps {
 public:
  // `record` holds the record in force, made and synced.
  RewriteSteps(os::Env& env, const TargetLog& log, RecordFile& record, OwnAppends& own,
               NewContent& content, textio::Scratch& scratch)
      : env_(env), log_(log), record_(record), own_(own), content_(content), scratch_(scratch) {}

  // Finishes the rewrite by the record's method. `cut_made` tells whether
  // the log holds its new content for good; false without a failure when
  // writers never left the log alone long enough (the next run finishes).
  RewriteStatus Finish(bool* cut_made);

 private:
  RewriteStatus FinishCollapse(bool* cut_made);
  RewriteStatus FinishTruncate(bool* cut_made);
  // Writes the new content's bytes [0, end) over the start of the log.
  RewriteStatus Overwrite(int64_t end);
  // Takes the lines appended between the record's `consumed` and `to`
  // into the work file (a rebase).
  RewriteStatus Rebase(int64_t to);
  // Once the log holds a synced marker: a record that notes an archive
  // says so, so that no later run cuts the archive back.
  RewriteStatus NoteLogMarked();
  // Appends the log's `pieces` to `out`.
  RewriteStatus ReadPieces(const std::vector<textio::ByteRange>& pieces, std::string* out);

  os::Env& env_;
  const TargetLog& log_;
  RecordFile& record_;
  OwnAppends& own_;
  NewContent& content_;
  textio::Scratch& scratch_;
};

}  // namespace rewrite
