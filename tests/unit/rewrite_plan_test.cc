// The plan of a rewrite (rewrite/rewrite_plan.h): how the old rest goes,
// where the new content comes from, when the work file is written, and the
// record after a rebase.
#include "rewrite/rewrite_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "rewrite/cut_record.h"
#include "textio/byte_range.h"

namespace {

using rewrite::ContentSource;
using rewrite::CutMethod;
using rewrite::CutRecord;
using rewrite::PlanRewrite;
using rewrite::RewriteFacts;
using rewrite::RewritePlan;
using Ranges = std::vector<textio::ByteRange>;

TEST(RewritePlan, ChoosesTheMethodAndWhereTheNewContentComesFrom) {
  // 300 bytes of new content on 100-byte blocks: its whole blocks end at
  // 200, so ranges of the log may stay in place from 200 on.
  const Ranges beyond = {{200, 350}, {400, 550}};
  const Ranges below = {{150, 300}, {400, 550}};
  // One-byte ranges on 4096-byte blocks: all beyond the whole blocks, as
  // many as a record lists, and one more.
  Ranges listed;
  for (int64_t i = 0; i < static_cast<int64_t>(rewrite::kMaxRecordRanges); ++i) {
    listed.push_back({5000 + 2 * i, 5000 + 2 * i + 1});
  }
  Ranges many = listed;
  many.push_back({9000, 9001});
  const auto size = [](const Ranges& ranges) { return static_cast<int64_t>(ranges.size()); };
  struct Case {
    const char* what;
    RewriteFacts facts;
    CutMethod method;
    ContentSource source;
    bool fill_work_file;
  };
  const Case cases[] = {
      {"collapse, the ranges beyond the whole blocks: they stay in the log",
       {300, 100, true, beyond, false},
       CutMethod::kCollapse,
       ContentSource::kLogRanges,
       false},
      {"the same, written by the trimmer too: the work file is not needed",
       {300, 100, true, beyond, true},
       CutMethod::kCollapse,
       ContentSource::kLogRanges,
       false},
      {"a range below the end of the whole blocks: the work file, filled",
       {300, 100, true, below, false},
       CutMethod::kCollapse,
       ContentSource::kWorkFile,
       true},
      {"a range below, written by the trimmer: the work file as it is",
       {300, 100, true, below, true},
       CutMethod::kCollapse,
       ContentSource::kWorkFile,
       false},
      {"the sources not known: the work file",
       {300, 100, true, std::nullopt, true},
       CutMethod::kCollapse,
       ContentSource::kWorkFile,
       false},
      {"as many ranges as a record lists: they stay in the log",
       {size(listed), 4096, true, listed, false},
       CutMethod::kCollapse,
       ContentSource::kLogRanges,
       false},
      {"more ranges than a record lists: the work file, filled",
       {size(many), 4096, true, many, false},
       CutMethod::kCollapse,
       ContentSource::kWorkFile,
       true},
      {"no collapse: cut to length, the work file, filled",
       {300, 100, false, beyond, false},
       CutMethod::kTruncate,
       ContentSource::kWorkFile,
       true},
      {"no block known: cut to length",
       {300, 0, true, beyond, true},
       CutMethod::kTruncate,
       ContentSource::kWorkFile,
       false},
      {"no new content: cut to length",
       {0, 100, true, Ranges{}, false},
       CutMethod::kTruncate,
       ContentSource::kWorkFile,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RewritePlan plan = PlanRewrite(c.facts);
    EXPECT_EQ(plan.method, c.method);
    EXPECT_EQ(plan.source, c.source);
    EXPECT_EQ(plan.fill_work_file, c.fill_work_file);
    EXPECT_EQ(plan.ranges, c.source == ContentSource::kLogRanges ? *c.facts.sources : Ranges{});
  }
}

TEST(RewritePlan, TakesAppendedLinesIntoTheWorkFileWhereTheyCannotGoElse) {
  EXPECT_FALSE(rewrite::RebaseBeforeCollapse(rewrite::kMaxTailCatchUp));
  EXPECT_TRUE(rewrite::RebaseBeforeCollapse(rewrite::kMaxTailCatchUp + 1));
  // Moved down to 300, 200 bytes end at 500: on bytes the record points
  // to when it has dealt with less.
  EXPECT_FALSE(rewrite::RebaseBeforeMove(300, 200, 500));
  EXPECT_TRUE(rewrite::RebaseBeforeMove(300, 200, 499));
}

TEST(RewritePlan, ARebasedRecordPointsToTheWorkFile) {
  CutRecord record;
  record.sequence = 7;
  record.log_name = "app.log";
  record.consumed = 1000;
  record.new_size = 300;
  record.block = 100;
  record.method = CutMethod::kCollapse;
  record.source = ContentSource::kLogRanges;
  record.ranges = {{700, 1000}};
  record.own = {{1000, 1200}};
  record.nonce[0] = 42;
  CutRecord next = rewrite::Rebased(record, 450, 1300);
  CutRecord expected = record;
  expected.sequence = 8;
  expected.consumed = 1300;
  expected.new_size = 450;
  expected.source = ContentSource::kWorkFile;
  expected.ranges.clear();
  expected.own.clear();
  EXPECT_EQ(next, expected);
  // A collapse of nothing is a cut to length.
  EXPECT_EQ(rewrite::Rebased(record, 0, 1300).method, CutMethod::kTruncate);
  record.method = CutMethod::kTruncate;
  EXPECT_EQ(rewrite::Rebased(record, 450, 1300).method, CutMethod::kTruncate);
}

}  // namespace
