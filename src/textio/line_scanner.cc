#include "textio/line_scanner.h"

#include <algorithm>
#include <cstring>

#include "platform/whole_io.h"
#include "textio/block_size.h"
#include "textio/raw_text.h"

namespace textio {
namespace {

size_t RoundUp(size_t n, size_t step) {
  return (n + step - 1) / step * step;
}

}  // namespace

// The buffer holds whole chunks of kMaskBytes, so a chunk that begins below
// fill_ can be read whole; its bytes past fill_ are masked off.
LineScanner::LineScanner(os::Env& env, int fd, int64_t begin, int64_t end, size_t head_limit)
    : env_(env),
      fd_(fd),
      end_(end),
      capacity_(std::max(kBlockSize, 2 * head_limit)),
      head_limit_(head_limit),
      buffer_(RoundUp(capacity_, kBufferAlignment) + kBufferAlignment),
      buffer_offset_(begin),
      next_read_(begin) {}

// Reads into the buffer from fill_ on, which is kept on an aligned address.
bool LineScanner::Fill() {
  size_t room = buffer_.size() - fill_;
  size_t want = static_cast<size_t>(std::min<int64_t>(room, end_ - next_read_));
  // A failure, or the file cut short under us (ENODATA).
  os::Status read = os::ReadFully(env_, fd_, buffer_.data() + fill_, want, next_read_);
  if (!read.ok()) {
    error_ = read.error();
    return false;
  }
  fill_ += want;
  next_read_ += static_cast<int64_t>(want);
  // The rest of the last chunk is read by the masks: no LF there.
  size_t tail = RoundUp(fill_, kMaskBytes) - fill_;
  std::memset(buffer_.data() + fill_, 0, tail);
  return true;
}

LineScanner::Status LineScanner::NextAfterBuffer(ScannedLine* line) {
  for (;;) {
    // No LF in [pos_, fill_).
    char* start = buffer_.data() + pos_;
    size_t avail = fill_ - pos_;
    if (next_read_ == end_) {
      if (avail == 0) return Status::kEnd;
      line->offset = buffer_offset_ + static_cast<int64_t>(pos_);
      line->end = end_;
      line->text = std::string_view(start, avail);
      line->complete = true;
      line->has_line_feed = false;
      pos_ = fill_;
      return Status::kLine;
    }
    if (avail >= capacity_) return SkipLongLine(line);
    // Keep the unfinished line, moved so that it ends on an aligned address
    // where the next read begins.
    size_t pad = (kBufferAlignment - avail % kBufferAlignment) % kBufferAlignment;
    if (pos_ != pad) {
      std::memmove(buffer_.data() + pad, start, avail);
      buffer_offset_ += static_cast<int64_t>(pos_) - static_cast<int64_t>(pad);
      pos_ = pad;
      fill_ = pad + avail;
    }
    scanned_ = fill_;
    if (!Fill()) return Status::kReadError;
    while (scanned_ < fill_) {
      ScanChunk();
      if (lf_mask_ != 0) return Next(line);
    }
  }
}

int64_t LineScanner::PassLinesStartingWith(const char* head, size_t n) {
  int64_t passed = 0;
  for (;;) {
    if (n > fill_ - pos_ || !SameBytes(buffer_.data() + pos_, head, n)) return passed;
    // The line's LF lies past its first n bytes, which hold none.
    while (lf_mask_ == 0) {
      if (scanned_ == fill_) return passed;  // not whole in the buffer
      ScanChunk();
    }
    pos_ = mask_base_ + static_cast<size_t>(__builtin_ctzll(lf_mask_)) + 1;
    lf_mask_ &= lf_mask_ - 1;
    ++passed;
  }
}

// The buffer holds capacity_ bytes of a line and no LF: keep the head of the
// line, then read on until its end.
LineScanner::Status LineScanner::SkipLongLine(ScannedLine* line) {
  const char* start = buffer_.data() + pos_;
  head_.assign(start, std::min(fill_ - pos_, std::max(head_limit_, size_t{1})));
  line->offset = buffer_offset_ + static_cast<int64_t>(pos_);
  line->complete = false;
  for (;;) {
    buffer_offset_ += static_cast<int64_t>(fill_);
    pos_ = fill_ = 0;
    if (next_read_ == end_) {
      line->end = end_;
      line->has_line_feed = false;
      break;
    }
    if (!Fill()) return Status::kReadError;
    const void* hit = std::memchr(buffer_.data(), '\n', fill_);
    if (hit != nullptr) {
      pos_ = static_cast<size_t>(static_cast<const char*>(hit) - buffer_.data()) + 1;
      line->end = buffer_offset_ + static_cast<int64_t>(pos_);
      line->has_line_feed = true;
      break;
    }
  }
  scanned_ = pos_;
  lf_mask_ = 0;
  line->text = head_;
  return Status::kLine;
}

}  // namespace textio
