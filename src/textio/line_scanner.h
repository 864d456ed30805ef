// LineScanner: goes through the lines of the raw byte range [begin, end) of
// a file, one after the other, reading large blocks. A line ends after its
// LF; a last line may have none. Lines of any length are one line each. For
// every line it gives its raw offsets and its text without the line end
// (CR LF or LF), or, for a line longer than the head limit allows to hold,
// the first bytes of that text. Memory does not grow with the length of a
// line or of the file.
//
// The LFs of the buffer are found 64 bytes at a time: one vector compare
// gives a bit for every LF of the 64, and the lines of those bytes are then
// given one per bit, without looking at their bytes again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/env.h"
#include "textio/aligned_buffer.h"

namespace textio {

struct ScannedLine {
  int64_t offset = 0;     // raw offset of the line's first byte
  int64_t end = 0;        // raw offset just after the line (after its LF)
  std::string_view text;  // text before the line end, or its head
  bool complete = true;   // `text` is the whole text of the line
  bool has_line_feed = false;
};

// The bytes that the line-feed masks are taken from at once.
inline constexpr size_t kMaskBytes = 64;

// A bit for every LF of p[0, 64), the lowest for p[0]; p is 16-byte aligned.
inline uint64_t LineFeedMask(const char* p) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  auto bits = [&](int i) {
    __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p) + i);
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))));
  };
  return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
#else
  uint64_t mask = 0;
  for (size_t i = 0; i < kMaskBytes; ++i) mask |= uint64_t{p[i] == '\n'} << i;
  return mask;
#endif
}

class LineScanner {
 public:
  enum class Status { kLine, kEnd, kReadError };

  // `head_limit`: how many bytes of a line's text the caller needs at least.
  LineScanner(os::Env& env, int fd, int64_t begin, int64_t end, size_t head_limit);

  // Passes over the lines that come next as long as each begins with
  // head[0, n) (1 <= n, no LF in it), ends with an LF and lies whole in the
  // buffer; gives how many. Next() then gives the line after them. A caller
  // that needs no more of a line than that it begins with `head` is spared
  // the rest of the work per line.
  int64_t PassLinesStartingWith(const char* head, size_t n);

  // Gives the next line. The line's text stays valid until the next call.
  // kReadError when a read through the scanner's Env fails (error() says why),
  // also when the file ends before `end` (ENODATA).
  Status Next(ScannedLine* line) {
    while (lf_mask_ == 0) {
      if (scanned_ == fill_) return NextAfterBuffer(line);
      ScanChunk();
    }
    GiveLine(line, mask_base_ + static_cast<size_t>(__builtin_ctzll(lf_mask_)));
    lf_mask_ &= lf_mask_ - 1;
    return Status::kLine;
  }

  // The errno of the read that failed, after kReadError.
  int error() const { return error_; }

 private:
  // The line from pos_ to the LF at buffer position `lf`.
  void GiveLine(ScannedLine* line, size_t lf) {
    const char* start = buffer_.data() + pos_;
    size_t len = lf - pos_;
    line->offset = buffer_offset_ + static_cast<int64_t>(pos_);
    line->end = line->offset + static_cast<int64_t>(len) + 1;
    size_t text_len = (len > 0 && start[len - 1] == '\r') ? len - 1 : len;
    line->text = std::string_view(start, text_len);
    line->complete = true;
    line->has_line_feed = true;
    pos_ = lf + 1;
  }

  // Takes the LFs of the chunk that holds scanned_, from scanned_ on, into
  // lf_mask_. The bytes of the chunk past fill_ are zero (see Fill).
  void ScanChunk() {
    size_t base = scanned_ / kMaskBytes * kMaskBytes;
    uint64_t mask = LineFeedMask(buffer_.data() + base) & (~uint64_t{0} << (scanned_ - base));
    scanned_ = std::min(base + kMaskBytes, fill_);
    mask_base_ = base;
    lf_mask_ = mask;
  }

  // The next line when the buffer holds no more LFs past pos_.
  Status NextAfterBuffer(ScannedLine* line);
  bool Fill();  // reads more into the buffer; false on a read failure
  Status SkipLongLine(ScannedLine* line);

  os::Env& env_;
  int fd_;
  int64_t end_;
  size_t capacity_;  // the longest line held whole
  size_t head_limit_;
  AlignedBuffer buffer_;   // capacity_ bytes and room to keep reads aligned
  int64_t buffer_offset_;  // file offset of buffer_[0]
  size_t pos_ = 0;
  size_t fill_ = 0;
  // The LFs of [pos_, scanned_) are the bits of lf_mask_, bit i standing
  // for buffer position mask_base_ + i.
  size_t scanned_ = 0;
  size_t mask_base_ = 0;
  uint64_t lf_mask_ = 0;
  int64_t next_read_;  // file offset of the next byte to read
  std::string head_;   // the head of a long line
  int error_ = 0;
};

}  // namespace textio
