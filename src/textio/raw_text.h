// Operations on the raw bytes of a text file, done in large blocks. A text
// file's lines end in CR LF or a bare LF; a Ctrl-Z as the very last byte is
// an end mark and no part of the text. Raw offsets count every byte.
//
// Each function that reads gives -1 (or false) when a read fails, and treats
// a file that ends before `end` (it was cut short meanwhile) as a failed read.
#pragma once

#include <cstdint>

#include "textio/aligned_buffer.h"
#include "textio/line_end_writer.h"

namespace textio {

inline constexpr char kCtrlZ = 0x1A;

// A reusable block of memory for the functions below.
class Scratch {
 public:
  Scratch();
  char* data() { return data_.data(); }
  size_t size() const;

 private:
  AlignedBuffer data_;
};

// The end of the text of a file of `size` bytes: `size`, or `size` - 1 when
// the last byte is a Ctrl-Z. -1 when the last byte cannot be read.
int64_t TextEnd(int fd, int64_t size);

// Number of LF bytes in [begin, end).
int64_t CountLineFeeds(int fd, int64_t begin, int64_t end, Scratch& scratch);

// The offset just after the n-th LF (n >= 1) in [begin, end), counted from
// `begin`; `end` when there are fewer than n.
int64_t OffsetAfterNthLineFeed(int fd, int64_t begin, int64_t end, int64_t n, Scratch& scratch);

// The offset just after the n-th LF (n >= 1) in [begin, end), counted back
// from `end`; `begin` when there are fewer than n.
int64_t OffsetAfterNthLineFeedFromEnd(int fd, int64_t begin, int64_t end, int64_t n,
                                      Scratch& scratch);

// The offset of the last LF in [0, end); -2 when there is none.
int64_t LastLineFeedBefore(int fd, int64_t end, Scratch& scratch);

// Copies [begin, end) to `out` with CR LF line ends. False on a read
// failure (a write failure is left in the writer).
bool CopyWithLineEnds(int fd, int64_t begin, int64_t end, LineEndWriter& out, Scratch& scratch);

}  // namespace textio
