// Fuzz target: the record of a replacement under way, as a later run reads
// it from a file that may be cut short, damaged, of another version or
// planted. Whatever the bytes, reading them must not crash, and a record
// that is taken must hold: a plain log name, ranges inside what was read
// that make up the new content, own appends beyond it; and it must read
// back the same after it is written again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "rewrite/cut_record.h"
#include "textio/byte_range.h"

using rewrite::ContentSource;
using rewrite::CutRecord;
using rewrite::DecodedRecord;
using rewrite::DecodeRecordFile;
using rewrite::EncodeRecordSlot;
using rewrite::RecordProblem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  DecodedRecord decoded = DecodeRecordFile(bytes);
  if (decoded.problem != RecordProblem::kNone) return 0;
  const CutRecord& r = decoded.record;
  FUZZ_CHECK(!r.log_name.empty() && r.log_name.find('/') == std::string::npos &&
                 r.log_name != "." && r.log_name != "..",
             "a record taken names a log in its directory");
  FUZZ_CHECK(r.new_size > 0 && r.block > 0 && r.consumed >= r.new_size,
             "a record taken has sizes that fit");
  int64_t total = 0;
  for (const textio::ByteRange& range : r.ranges) {
    FUZZ_CHECK(range.begin >= 0 && range.begin < range.end && range.end <= r.consumed,
               "a range lies in what was read");
    total += range.size();
  }
  FUZZ_CHECK(r.source != ContentSource::kLogRanges || total == r.new_size,
             "the ranges make up the new content");
  for (const textio::ByteRange& own : r.own) {
    FUZZ_CHECK(own.begin >= r.consumed && own.end > own.begin, "own appends lie beyond");
  }
  DecodedRecord again = DecodeRecordFile(EncodeRecordSlot(r));
  FUZZ_CHECK(again.problem == RecordProblem::kNone && again.record == r,
             "a record taken reads back the same");
  return 0;
}
