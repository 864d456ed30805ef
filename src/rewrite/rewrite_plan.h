// The plan of a rewrite: how the old rest of the log goes, and where the
// new content comes from while the log is changed. These rules alone
// decide whether the new content is written into the work file: before the
// record is made (PlanRewrite), and while the rewrite is finished, when the
// lines that writers appended since the record must go there first (a
// rebase).
//
// The old rest is collapsed out of the file where the file system can do
// that and there is new content (kCollapse), else the lines appended meanwhile are moved down
// behind the new content and the log is cut to length (kTruncate). The new content may stay where
// it is in the log (kLogRanges) only while nothing writes there: the collapse writes only the
// blocks below the end of the new content's whole blocks, so every range must lie beyond that end;
// the cut to length moves appended lines down over anything, so never there. A new content of more
// ranges than a record lists, or of bytes that are no ranges of the log, comes from the synced work
// file (kWorkFile).
//
// Decisions only: nothing here calls the Env.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "rewrite/cut_record.h"
#include "textio/byte_range.h"

namespace rewrite {

// What the replacement knows about the new content and the log when it
// makes its record.
struct RewriteFacts {
  int64_t new_size = 0;       // bytes of new content, lines appended before the record included
  int64_t block = 0;          // the block of the log's file system
  bool can_collapse = false;  // the file system collapses ranges of this log
  // The log ranges whose bytes, in order, are the new content; nullopt
  // when it holds other bytes too.
  std::optional<std::vector<textio::ByteRange>> sources;
  bool in_work_file = true;  // the work file holds the new content (else only `sources` do)
};

struct RewritePlan {
  CutMethod method = CutMethod::kTruncate;
  ContentSource source = ContentSource::kWorkFile;
  std::vector<textio::ByteRange> ranges;  // for kLogRanges: the sources
  // The new content is only listed and must be written into the work file
  // before the record is made. For kWorkFile the work file is synced then,
  // whether it was written now or by the trimmer.
  bool fill_work_file = false;
};

RewritePlan PlanRewrite(const RewriteFacts& facts);

// Lines appended since the record that the collapse's own append carries
// at most; more go into the work file first.
inline constexpr int64_t kMaxTailCatchUp = 8 << 20;

// Before a collapse: whether `appended` bytes of writers' lines since the
// record go into the work file first.
bool RebaseBeforeCollapse(int64_t appended);

// Before the cut to length moves `count` bytes of writers' lines down to
// `end`: whether they would land on bytes that the record still points to
// (those before `consumed`), and so go into the work file first.
bool RebaseBeforeMove(int64_t end, int64_t count, int64_t consumed);

// The record after a rebase: the new content, now `new_size` bytes with
// the lines appended up to `consumed`, comes from the synced work file; no
// own append is listed any more (those before `consumed` are dealt with);
// a collapse of nothing becomes a cut to length. The next sequence.
CutRecord Rebased(const CutRecord& record, int64_t new_size, int64_t consumed);

}  // namespace rewrite
