#include "trim/kept_part.h"

#include <algorithm>

#include "textio/block_size.h"

namespace trim {

KeptPart::KeptPart(os::Env& env, int log, int work)
    : log_(log), out_(env, work, textio::kBlockSize, textio::BufferedWriter::Copies::kListed) {}

os::Status KeptPart::Keep(int64_t begin, int64_t end, textio::Scratch& scratch) {
  os::Status copied = out_.CopyFrom(log_, begin, end, scratch);
  if (copied.ok() && end > begin) {
    kept_bytes_ += end - begin;
    if (begin > next_) {
      if (!cut_.empty() && cut_.back().end == next_) {
        cut_.back().end = begin;
      } else {
        cut_.push_back({next_, begin});
      }
    }
    next_ = std::max(next_, end);
  }
  return copied;
}

std::vector<textio::ByteRange> KeptPart::CutRanges(int64_t size) const {
  std::vector<textio::ByteRange> cut = cut_;
  if (next_ < size) cut.push_back({next_, size});
  return cut;
}

std::optional<std::vector<textio::ByteRange>> KeptPart::ranges() const {
  if (const auto* copied = out_.copied_ranges()) return *copied;
  return std::nullopt;
}

}  // namespace trim
