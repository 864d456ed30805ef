// LineEndWriter: writes raw log bytes so that every line ends in CR LF. A
// line feed that does not already follow a carriage return gets one put in
// front of it; every other byte, a lone CR, Ctrl-Z and NUL included, passes
// unchanged. The byte before each chunk is remembered, so a CR at the end of
// one chunk and the LF at the start of the next stay one line end.
#pragma once

#include <cstddef>

#include "textio/buffered_writer.h"

namespace textio {

class LineEndWriter {
 public:
  explicit LineEndWriter(BufferedWriter& out) : out_(out) {}

  // Sets the byte that stood before the next chunk in its file ('\n' at the
  // start of a file or of a line).
  void SetPrevious(char previous) { previous_ = previous; }

  void Write(const char* data, size_t count);

  // The last byte written (or set).
  char previous() const { return previous_; }

 private:
  BufferedWriter& out_;
  char previous_ = '\n';
};

}  // namespace textio
