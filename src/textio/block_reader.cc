/*
 * Hands out a byte range in blocks from either end, narrowing it after each successful read; a
 * failed read ends the iteration for good.
 */
#include "textio/block_reader.h"

#include <algorithm>

#include "platform/whole_io.h"

namespace textio {

std::optional<std::string_view> BlockReader::Next() {
  if (!status_.ok() || begin_ >= end_) return std::nullopt;
  const int64_t size = std::min<int64_t>(end_ - begin_, static_cast<int64_t>(scratch_.size()));
  // Backward, the short block comes last: [0, 10) with a 4-byte Scratch gives offsets 6, 2, 0.
  offset_ = direction_ == Direction::kForward ? begin_ : end_ - size;
  status_ = os::ReadFully(env_, fd_, scratch_.data(), static_cast<size_t>(size), offset_);
  if (!status_.ok()) return std::nullopt;
  if (direction_ == Direction::kForward) {
    begin_ += size;
  } else {
    end_ -= size;
  }
  return std::string_view(scratch_.data(), static_cast<size_t>(size));
}

}  // namespace textio
