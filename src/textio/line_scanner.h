// LineScanner: goes through the lines of the raw byte range [begin, end) of
// a file, one after the other, reading large blocks. A line ends after its
// LF; a last line may have none. Lines of any length are one line each. For
// every line it gives its raw offsets and its text without the line end
// (CR LF or LF), or, for a line longer than the head limit allows to hold,
// the first bytes of that text. Memory does not grow with the length of a
// line or of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "textio/aligned_buffer.h"

namespace textio {

struct ScannedLine {
  int64_t offset = 0;     // raw offset of the line's first byte
  int64_t end = 0;        // raw offset just after the line (after its LF)
  std::string_view text;  // text before the line end, or its head
  bool complete = true;   // `text` is the whole text of the line
  bool has_line_feed = false;
};

class LineScanner {
 public:
  enum class Status { kLine, kEnd, kReadError };

  // `head_limit`: how many bytes of a line's text the caller needs at least.
  LineScanner(int fd, int64_t begin, int64_t end, size_t head_limit);

  // Gives the next line. The line's text stays valid until the next call.
  // kReadError when a read through the Env in use fails (error() says why),
  // also when the file ends before `end` (ENODATA).
  Status Next(ScannedLine* line);

  // The errno of the read that failed, after kReadError.
  int error() const { return error_; }

 private:
  bool Fill();  // reads more into the buffer; false on a read failure
  Status SkipLongLine(ScannedLine* line);

  int fd_;
  int64_t end_;
  size_t capacity_;  // the longest line held whole
  size_t head_limit_;
  AlignedBuffer buffer_;   // capacity_ bytes and room to keep reads aligned
  int64_t buffer_offset_;  // file offset of buffer_[0]
  size_t pos_ = 0;
  size_t fill_ = 0;
  int64_t next_read_;  // file offset of the next byte to read
  std::string head_;   // the head of a long line
  int error_ = 0;
};

}  // namespace textio
