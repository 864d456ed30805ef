/*
 * Decides from sizes and ranges alone how the old rest of a log goes and whether its new content
 * must pass through the work file, both at the start and when later appends force a rebase.
 */
#include "rewrite/rewrite_plan.h"

namespace rewrite {

RewritePlan PlanRewrite(const RewriteFacts& facts) {
  RewritePlan plan;
  plan.method = facts.can_collapse && facts.block > 0 && facts.new_size > 0 ? CutMethod::kCollapse
                                                                            : CutMethod::kTruncate;
  bool from_log = plan.method == CutMethod::kCollapse && facts.sources.has_value() &&
                  facts.sources->size() <= kMaxRecordRanges && facts.new_size > 0;
  if (from_log) {
    const int64_t whole_blocks_end = WholeBlocksEnd(facts.new_size, facts.block);
    // One range beginning too early rules out the log as source: with an end of 8192, a range at
    // 8000 does, one at 8192 does not.
    for (const textio::ByteRange& range : *facts.sources) {
      if (range.begin < whole_blocks_end) from_log = false;
    }
  }
  plan.source = from_log ? ContentSource::kLogRanges : ContentSource::kWorkFile;
  if (from_log) plan.ranges = *facts.sources;
  plan.fill_work_file = plan.source == ContentSource::kWorkFile && !facts.in_work_file;
  return plan;
}

bool RebaseBeforeCollapse(int64_t appended) {
  return appended > kMaxTailCatchUp;
}

// Landing exactly up to `consumed` is still fine: for end 5000 and consumed 5300, 300 bytes may
// move directly, 301 need the rebase.
bool RebaseBeforeMove(int64_t end, int64_t count, int64_t consumed) {
  return end + count > consumed;
}

CutRecord Rebased(const CutRecord& record, int64_t new_size, int64_t consumed) {
  CutRecord next = record;
  next.sequence += 1;
  next.source = ContentSource::kWorkFile;
  next.ranges.clear();
  next.own.clear();
  next.new_size = new_size;
  next.consumed = consumed;
  if (next.method == CutMethod::kCollapse && new_size == 0) next.method = CutMethod::kTruncate;
  return next;
}

}  // namespace rewrite
