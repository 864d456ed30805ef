// The program's own appends to a log under rewrite (rewrite/own_appends.h),
// on the in-memory Env: where each lands, the writers' lines between them,
// and an append cut short, which the record then lists.
#include "rewrite/own_appends.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "memory_env.h"
#include "platform/env.h"
#include "platform/unique_fd.h"
#include "rewrite/cut_marker.h"
#include "rewrite/cut_record.h"
#include "rewrite/record_file.h"
#include "rewrite/target_log.h"
#include "textio/byte_range.h"

namespace {

using rewrite::CutRecord;
using rewrite::OwnAppends;
using rewrite::RecordFile;
using rewrite::TargetLog;
using testenv::Call;
using testenv::MemoryEnv;
using testenv::View;
using Ranges = std::vector<textio::ByteRange>;

TEST(OwnAppends, TellsTheWritersLinesBetweenTheProgramsOwn) {
  TargetLog log;
  RecordFile record(-1, -1);
  OwnAppends own(-1, log, record);
  own.Adopt({{10, 20}, {30, 40}});
  const struct {
    int64_t from;
    int64_t to;
    Ranges pieces;
  } cases[] = {
      {0, 50, {{0, 10}, {20, 30}, {40, 50}}},
      {15, 35, {{20, 30}}},
      {10, 20, {}},
      {0, 10, {{0, 10}}},
      {45, 60, {{45, 60}}},
      {40, 40, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.from << ", " << c.to << ")");
    EXPECT_EQ(own.WriterPieces(c.from, c.to), c.pieces);
  }
  EXPECT_FALSE(own.touched()) << "the appends of a run before are not this run's";
}

// A log on the in-memory Env with a record made for it, opened as the
// replacement opens them.
class OwnAppendsToALog : public testing::Test {
 protected:
  void SetUp() override {
    env_.tree().AddDirectory("/logs");
    env_.tree().AddFile("/logs/app.log", "line 1\n");
  }

  // The log's directory, as a descriptor and as one that syncs, and the
  // log as this run opened it; with `env_` in use.
  void Open() {
    directory_ = os::UniqueFd(*env_.OpenAt(AT_FDCWD, "/logs", O_PATH | O_DIRECTORY, 0));
    syncable_ = os::UniqueFd(*env_.OpenAt(AT_FDCWD, "/logs", O_RDONLY | O_DIRECTORY, 0));
    log_.fd = os::UniqueFd(*env_.OpenAt(AT_FDCWD, "/logs/app.log", O_RDWR, 0));
    log_.id = env_.Stat(log_.fd.get())->id;
  }

  MemoryEnv env_;
  os::UniqueFd directory_;
  os::UniqueFd syncable_;
  TargetLog log_;
};

TEST_F(OwnAppendsToALog, AppendsAtTheEndWhateverWritersAppendedBefore) {
  os::ScopedEnv use(env_);
  Open();
  RecordFile record(directory_.get(), syncable_.get());
  CutRecord planned;
  planned.log_name = "app.log";
  planned.nonce[3] = 9;
  ASSERT_TRUE(record.Create(planned).ok());
  OwnAppends own(directory_.get(), log_, record);

  env_.AppendByAnother("/logs/app.log", "w\n");  // 7 + 2 bytes
  int64_t landed = 0;
  size_t written = 0;
  ASSERT_TRUE(own.Append("own\n", &landed, &written).ok());
  EXPECT_EQ(landed, 9);
  EXPECT_EQ(written, 4u);
  EXPECT_TRUE(own.touched());
  ASSERT_TRUE(own.AppendMarker().ok());
  const std::string marker = rewrite::OwnAppend(planned.nonce, 0, 0, "");
  env_.AppendByAnother("/logs/app.log", "w2\n");
  EXPECT_EQ(env_.Picture(View::kDurable).File("/logs/app.log"), "line 1\nw\nown\n" + marker);
  EXPECT_EQ(own.WriterPieces(0, 13 + static_cast<int64_t>(marker.size()) + 3),
            (Ranges{{0, 9},
                    {13 + static_cast<int64_t>(marker.size()),
                     16 + static_cast<int64_t>(marker.size())}}));
}

TEST_F(OwnAppendsToALog, ListsAnAppendCutShortInTheRecord) {
  os::ScopedEnv use(env_);
  Open();
  RecordFile record(directory_.get(), syncable_.get());
  CutRecord planned;  // keeping "1\n" of the 7 bytes read
  planned.log_name = "app.log";
  planned.consumed = 7;
  planned.new_size = 2;
  planned.block = 16;
  ASSERT_TRUE(record.Create(planned).ok());
  OwnAppends own(directory_.get(), log_, record);
  env_.faults().Limit(Call::kWrite, "app.log", 2);
  int64_t landed = 0;
  size_t written = 0;
  rewrite::RewriteStatus appended = own.Append("own\n", &landed, &written);
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.failure().cause, rewrite::FailureCause::kAppendCutShort);
  EXPECT_EQ(written, 2u);
  EXPECT_TRUE(own.touched());
  EXPECT_EQ(record.record().own, (Ranges{{7, 9}}));
  EXPECT_EQ(record.record().sequence, planned.sequence + 1);
  // What the file holds, read back, says the same.
  RecordFile again(directory_.get(), syncable_.get());
  os::Result<rewrite::DecodedRecord> read = again.Read();
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->problem, rewrite::RecordProblem::kNone);
  EXPECT_EQ(read->record, record.record());
}

TEST_F(OwnAppendsToALog, AppendsOnlyToTheLogAsOpened) {
  os::ScopedEnv use(env_);
  Open();
  RecordFile record(directory_.get(), syncable_.get());
  CutRecord planned;
  planned.log_name = "app.log";
  ASSERT_TRUE(record.Create(planned).ok());
  OwnAppends own(directory_.get(), log_, record);
  // Rotated away, and another file under its name.
  env_.RenameByAnother("/logs/app.log", "/logs/app.log.1");
  env_.tree().AddFile("/logs/app.log", "another\n");
  int64_t landed = 0;
  size_t written = 0;
  rewrite::RewriteStatus appended = own.Append("own\n", &landed, &written);
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.failure().cause, rewrite::FailureCause::kLogReplaced);
  EXPECT_FALSE(own.touched());
  EXPECT_EQ(env_.Picture(View::kNow).File("/logs/app.log"), "another\n");
  EXPECT_EQ(env_.Picture(View::kNow).File("/logs/app.log.1"), "line 1\n");
}

}  // namespace
