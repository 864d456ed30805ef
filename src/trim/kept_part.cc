#include "trim/kept_part.h"

#include "textio/block_size.h"

KeptPart::KeptPart(int log, int work)
    : log_(log), out_(work, textio::kBlockSize, textio::BufferedWriter::Copies::kListed) {}

os::Status KeptPart::Keep(int64_t begin, int64_t end, textio::Scratch& scratch) {
  os::Status copied = out_.CopyFrom(log_, begin, end, scratch);
  if (copied.ok() && end > begin) kept_bytes_ += end - begin;
  return copied;
}

std::optional<std::vector<textio::ByteRange>> KeptPart::ranges() const {
  if (const auto* copied = out_.copied_ranges()) return *copied;
  return std::nullopt;
}
