// AnchoredLines: a log line from where the columns of its date count, the
// first occurrence of the date layout's anchor (dates/date_layout.h), given
// as a line of its own: its offset is where the anchor begins, its text runs
// from there to the end of the line's text, and its line end is the line's.
// Without an anchor in the layout it is the line itself.
//
// The anchor is looked for once per line, in the whole line: for a line of
// which the scanner holds only the head, the rest is read from the log
// where the head does not begin with the anchor, and the text from the
// anchor on (at most `head_limit` bytes of it, and then not complete) is
// read into a buffer that stays valid until the next call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "dates/date_layout.h"
#include "platform/status.h"
#include "textio/line_scanner.h"
#include "textio/raw_text.h"

class AnchoredLines {
 public:
  AnchoredLines(int fd, const DateLayout& layout, size_t head_limit)
      : fd_(fd), layout_(layout), head_limit_(head_limit) {}

  // The line from its anchor on; none when the line does not hold the
  // anchor; the errno of a read of the log that failed.
  os::Result<std::optional<textio::ScannedLine>> From(const textio::ScannedLine& line);

 private:
  // From() for a line of which only the head is at hand, with the position
  // of the anchor in the head (kNoAnchor: not there).
  os::Result<std::optional<textio::ScannedLine>> FromLog(const textio::ScannedLine& line,
                                                         size_t in_head);

  int fd_;
  const DateLayout& layout_;
  size_t head_limit_;
  std::optional<textio::Scratch> scratch_;  // made for the first long line
  std::string text_;                        // the text read from the log
};
