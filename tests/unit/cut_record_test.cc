// The record of a replacement under way (rewrite/cut_record.h): what is
// read back is what was written, and nothing that was cut short, damaged,
// written by another version or left over from an earlier write is taken
// for it.
#include "rewrite/cut_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rewrite::ContentSource;
using rewrite::CutMethod;
using rewrite::CutRecord;
using rewrite::DecodedRecord;
using rewrite::DecodeRecordFile;
using rewrite::EncodeRecordSlot;
using rewrite::kRecordSlotSize;
using rewrite::RecordProblem;

// Encodes records with EncodeRecordSlot, lays them out as a file of one or two slots, changes
// bytes or fields, and checks what DecodeRecordFile makes of the result. The sample has to be
// consistent in itself, or decoding reports it as damaged: its ranges hold 100 + 200 bytes, which
// is new_size, and its own append begins 5 bytes past consumed. Tests that need a faulty record
// change one field of it, and the sequence number tells apart the records of two slots.
CutRecord Sample(uint64_t sequence = 1) {
  CutRecord r;
  r.sequence = sequence;
  r.log_name = "app.log";
  r.log_origin = {.inode = 1234567,
                  .has_birth = true,
                  .birth_seconds = 1773571200,
                  .birth_nanoseconds = 123456789,
                  .has_generation = true,
                  .generation = 0xdeadbeef};
  r.work_origin = {.inode = 7654321, .has_birth = true, .birth_seconds = 1773574800};
  r.consumed = 1 << 20;
  r.new_size = 300;
  r.block = 4096;
  r.method = CutMethod::kCollapse;
  r.source = ContentSource::kLogRanges;
  r.ranges = {{1000, 1100}, {2000, 2200}};
  r.own = {{(1 << 20) + 5, (1 << 20) + 300}};
  for (size_t i = 0; i < r.nonce.size(); ++i) r.nonce[i] = static_cast<uint8_t>(i * 17 + 3);
  return r;
}

// Two slots as a record file holds them.
std::string File(const std::string& first, const std::string& second = "") {
  std::string file = first;
  if (!second.empty()) {
    // The second slot begins at exactly kRecordSlotSize, so zeros fill the gap after the first; a
    // first slot longer than that would lose its end here.
    file.resize(kRecordSlotSize, '\0');
    file += second;
  }
  return file;
}

TEST(CutRecord, ReadsBackWhatWasWritten) {
  const CutRecord r = Sample();
  DecodedRecord decoded = DecodeRecordFile(File(EncodeRecordSlot(r)));
  EXPECT_EQ(decoded.problem, RecordProblem::kNone);
  EXPECT_EQ(decoded.record, r);
  // The end is new_size rounded down to a multiple of the block: 300 is less than one block of
  // 4096 and gives 0, 8193 gives two blocks, 8192.
  EXPECT_EQ(r.whole_blocks_end(), 0);
  CutRecord big = r;
  big.new_size = 8193;
  EXPECT_EQ(big.whole_blocks_end(), 8192);
}

TEST(CutRecord, ReadsBackItsArchiveNoteAndARecordOfTheVersionWithoutOne) {
  CutRecord archived = Sample();
  archived.archive = rewrite::ArchiveNote{.path = "../old/app.log.zst",
                                          .origin = {.inode = 99, .has_birth = true},
                                          .length_before = 12345,
                                          .log_marked = true};
  DecodedRecord decoded = DecodeRecordFile(File(EncodeRecordSlot(archived)));
  EXPECT_EQ(decoded.problem, RecordProblem::kNone);
  EXPECT_EQ(decoded.record, archived);

  // The version before wrote no archive field after the nonce.
  const CutRecord plain = Sample();
  std::string body = EncodeRecordSlot(plain);
  // Without an archive the slot ends in a 4-byte field and the 8-byte checksum, so 12 bytes go.
  body.resize(body.size() - sizeof(uint64_t) - sizeof(uint32_t));  // the checksum, the field
  const uint32_t version = 2;
  // The length in the header counts the checksum too, which is appended only further down.
  const uint32_t length = static_cast<uint32_t>(body.size() + sizeof(uint64_t));
  body.replace(12, 4, reinterpret_cast<const char*>(&version), 4);
  body.replace(16, 4, reinterpret_cast<const char*>(&length), 4);
  // The checksum covers the header, so it is taken after version and length are replaced; taken
  // earlier, it would not match.
  const uint64_t checksum = rewrite::HashBytes(body);
  body.append(reinterpret_cast<const char*>(&checksum), sizeof checksum);
  decoded = DecodeRecordFile(File(body));
  EXPECT_EQ(decoded.problem, RecordProblem::kNone);
  EXPECT_EQ(decoded.record, plain);
  EXPECT_FALSE(decoded.record.archive.has_value());
}

TEST(CutRecord, TakesTheLaterSlotAndIgnoresWhatAShorterRewriteLeftBehind) {
  CutRecord longer = Sample(1);
  longer.log_name = "a-much-longer-name-of-the-log.log";
  CutRecord shorter = Sample(3);
  std::string first = EncodeRecordSlot(longer);
  const std::string rewritten = EncodeRecordSlot(shorter);
  // Replaces only as many bytes as the new encoding has, so the end of the longer record still
  // follows the shorter one's checksum.
  first.replace(0, rewritten.size(), rewritten);  // the older bytes stay behind it
  const CutRecord middle = Sample(2);
  // Sequence 3 in the first slot wins over 2 in the second, and below 2 in the second wins over 1
  // in the first: the number decides, not the position.
  EXPECT_EQ(DecodeRecordFile(File(first, EncodeRecordSlot(middle))).record, shorter);
  EXPECT_EQ(DecodeRecordFile(File(EncodeRecordSlot(Sample(1)), EncodeRecordSlot(middle))).record,
            middle);
  // A second slot cut short leaves the first one in force.
  std::string torn = EncodeRecordSlot(Sample(4));
  // Sequence 4 would win if this slot were whole.
  torn.resize(torn.size() / 2);
  EXPECT_EQ(DecodeRecordFile(File(EncodeRecordSlot(middle), torn)).record, middle);
}

TEST(CutRecord, NeverTakesARecordThatDoesNotHold) {
  const std::string good = EncodeRecordSlot(Sample());
  // Changes one byte and leaves the checksum as it was. The cases at byte 12, the version, still
  // expect kOtherVersion and not kDamaged, so the version has to be judged before the checksum.
  auto changed = [&](size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    return bytes;
  };
  CutRecord outside = Sample();
  // The encoder writes these names as they are, with a matching checksum, so it is the decoder
  // that must refuse them by their content.
  outside.log_name = "../other/app.log";
  CutRecord slash = Sample();
  slash.log_name = "sub/app.log";
  CutRecord dots = Sample();
  dots.log_name = "..";
  CutRecord ranges_short = Sample();
  ranges_short.ranges = {{1000, 1100}};  // 100 bytes for a new content of 300
  CutRecord own_below = Sample();
  // Ends at 10, far below the sample's consumed of 1048576.
  own_below.own = {{5, 10}};
  // Cutting 9 bytes takes the 8-byte checksum and the last byte before it; cutting to 10 ends
  // ahead of the version at byte 12. A checksum of zeros counts as truncated, any other mismatch
  // as damaged.
  const struct {
    const char* what;
    std::string file;
    RecordProblem problem;
  } cases[] = {
      {"nothing written", "", RecordProblem::kEmpty},
      {"only zeros", std::string(100, '\0'), RecordProblem::kEmpty},
      {"cut short", good.substr(0, good.size() - 9), RecordProblem::kTruncated},
      {"cut short in its header", good.substr(0, 10), RecordProblem::kTruncated},
      {"its checksum written as zeros", good.substr(0, good.size() - 8) + std::string(8, '\0'),
       RecordProblem::kTruncated},
      {"the version before", changed(12, 1), RecordProblem::kOtherVersion},
      {"a later version", changed(12, 4), RecordProblem::kOtherVersion},
      {"a byte changed", changed(40, good[40] ^ 1), RecordProblem::kDamaged},
      {"no record at all", "some text that a user put there\n", RecordProblem::kDamaged},
      {"a log outside its directory", EncodeRecordSlot(outside), RecordProblem::kLogOutside},
      {"a log in a directory below", EncodeRecordSlot(slash), RecordProblem::kLogOutside},
      {"the directory above as the log", EncodeRecordSlot(dots), RecordProblem::kLogOutside},
      {"ranges that do not make the new content", EncodeRecordSlot(ranges_short),
       RecordProblem::kDamaged},
      {"an own append before the log's end when read", EncodeRecordSlot(own_below),
       RecordProblem::kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeRecordFile(c.file).problem, c.problem);
  }
}

}  // namespace
