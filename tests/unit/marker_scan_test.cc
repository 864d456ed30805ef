// The scan for the program's own appends in a log under rewrite
// (rewrite/marker_scan.h), on the in-memory Env: each found by its marker,
// from where it landed to where it reaches, and only those of the record's
// nonce beyond what the record dealt with.
#include "rewrite/marker_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "memory_env.h"
#include "platform/env.h"
#include "platform/unique_fd.h"
#include "rewrite/cut_marker.h"
#include "rewrite/cut_record.h"
#include "rewrite/target_log.h"
#include "textio/block_size.h"
#include "textio/byte_range.h"

namespace {

using rewrite::CutRecord;
using rewrite::FindOwnAppends;
using rewrite::kMarkerSize;
using rewrite::OwnAppend;
using rewrite::TargetLog;
using testenv::Call;
using testenv::MemoryEnv;
using Ranges = std::vector<textio::ByteRange>;

constexpr int64_t kBlock = 16;
constexpr int64_t kMarker = static_cast<int64_t>(kMarkerSize);

CutRecord Record(int64_t consumed) {
  CutRecord record;
  record.log_name = "app.log";
  record.consumed = consumed;
  record.block = kBlock;
  for (size_t i = 0; i < record.nonce.size(); ++i) record.nonce[i] = static_cast<uint8_t>(i + 1);
  return record;
}

std::array<uint8_t, 16> OtherNonce() {
  std::array<uint8_t, 16> nonce = Record(0).nonce;
  nonce[15] ^= 0xff;
  return nonce;
}

// Builds a log piece by piece, knowing where each piece lands.
struct Log {
  std::string bytes;
  int64_t size() const { return static_cast<int64_t>(bytes.size()); }
  // The program's own append meant for `start`, put at the end; where it
  // landed and its length.
  textio::ByteRange Own(int64_t start, const std::string& tail,
                        const std::array<uint8_t, 16>& nonce = Record(0).nonce) {
    const std::string append = OwnAppend(nonce, start, tail.empty() ? 0 : kBlock, tail);
    const textio::ByteRange landed{size(), size() + static_cast<int64_t>(append.size())};
    bytes += append;
    return landed;
  }
  void Writer(const std::string& line) { bytes += line; }
};

os::Result<Ranges> Scan(const std::string& log, const CutRecord& record) {
  MemoryEnv env;
  env.tree().AddDirectory("/logs");
  env.tree().AddFile("/logs/app.log", log);
  TargetLog target;
  target.fd = os::UniqueFd(env, *env.OpenAt(AT_FDCWD, "/logs/app.log", O_RDONLY, 0));
  return FindOwnAppends(env, target, record);
}

TEST(MarkerScan, FindsTheProgramsOwnAppendsBeyondWhatTheRecordDealtWith) {
  Log log;
  log.Writer("old line\n");
  log.Own(0, "");  // before `consumed`: not looked at
  const int64_t consumed = log.size();
  log.Writer("appended 1\n");
  const textio::ByteRange bare = log.Own(0, "");
  log.Writer("appended 2\n");
  const textio::ByteRange whole = log.Own(log.size(), "the new content's last block\n");
  // Meant for another place: found where it landed.
  const textio::ByteRange moved = log.Own(log.size() + 5, "tail\n");
  log.Writer("appended 3\n");
  log.Own(0, "", OtherNonce());  // another cut's
  log.Writer("appended 4\n");
  os::Result<Ranges> found = Scan(log.bytes, Record(consumed));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, (Ranges{bare, whole, moved}));
}

TEST(MarkerScan, AnAppendCutShortReachesToItsMarkersEnd) {
  Log log;
  log.Writer("old line\n");
  const int64_t consumed = log.size();
  textio::ByteRange damaged = log.Own(log.size(), "its tail, as it was written\n");
  log.bytes[static_cast<size_t>(damaged.end - 3)] ^= 1;  // a tail that does not hash
  log.Writer("appended\n");
  Log short_end = log;
  textio::ByteRange cut = short_end.Own(short_end.size(), "a tail the log ends in\n");
  short_end.bytes.resize(static_cast<size_t>(cut.end - 4));
  os::Result<Ranges> found = Scan(short_end.bytes, Record(consumed));
  ASSERT_TRUE(found.ok());
  const auto marker_end = [](const textio::ByteRange& own, const std::string& bytes) {
    const int64_t at = static_cast<int64_t>(bytes.find(rewrite::kMarkerPrefix, own.begin));
    return at + kMarker;
  };
  EXPECT_EQ(*found, (Ranges{{damaged.begin, marker_end(damaged, short_end.bytes)},
                            {cut.begin, marker_end(cut, short_end.bytes)}}));
  // A marker cut short at the end of the log marks nothing.
  Log torn;
  torn.Writer("old line\n");
  torn.Own(0, "");
  torn.bytes.pop_back();
  found = Scan(torn.bytes, Record(9));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, Ranges{});
}

TEST(MarkerScan, AddsTheAppendsTheRecordListsInOrder) {
  Log log;
  log.Writer("old line\n");
  const int64_t consumed = log.size();
  log.Writer("a line that a cut-short append of the program's own overwrote\n");
  const textio::ByteRange bare = log.Own(0, "");
  CutRecord record = Record(consumed);
  record.own = {{consumed + 20, consumed + 30}, {consumed, consumed + 5}};
  os::Result<Ranges> found = Scan(log.bytes, record);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, (Ranges{{consumed, consumed + 5}, {consumed + 20, consumed + 30}, bare}));
}

TEST(MarkerScan, FindsAMarkerAcrossTheBlocksItReadsAndAfterMany) {
  // A marker that straddles the end of the first part read, and one far
  // beyond.
  const int64_t chunk = static_cast<int64_t>(textio::kBlockSize / 2);
  Log log;
  log.Writer("old line\n");
  const int64_t consumed = log.size();
  log.Writer(std::string(static_cast<size_t>(chunk - 40), 'x') + "\n");
  const textio::ByteRange straddling = log.Own(0, "");
  ASSERT_LT(straddling.begin, consumed + chunk);
  ASSERT_GT(straddling.end, consumed + chunk);
  log.Writer(std::string(static_cast<size_t>(3 * chunk), 'y') + "\n");
  const textio::ByteRange far = log.Own(log.size(), "far\n");
  os::Result<Ranges> found = Scan(log.bytes, Record(consumed));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, (Ranges{straddling, far}));
}

TEST(MarkerScan, GivesTheErrnoOfAFailedRead) {
  Log log;
  log.Writer("old line\n");
  log.Own(0, "");
  MemoryEnv env;
  env.tree().AddDirectory("/logs");
  env.tree().AddFile("/logs/app.log", log.bytes);
  env.faults().Fail(Call::kReadAt, "app.log", EIO);
  TargetLog target;
  target.fd = os::UniqueFd(env, *env.OpenAt(AT_FDCWD, "/logs/app.log", O_RDONLY, 0));
  os::Result<Ranges> found = FindOwnAppends(env, target, Record(9));
  EXPECT_EQ(found.error(), EIO);
}

}  // namespace
