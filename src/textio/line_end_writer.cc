/*
 * Sends stretches of unchanged bytes on whole, splitting them only at an LF that lacks its CR.
 */
#include "textio/line_end_writer.h"

#include <cstring>

namespace textio {

void LineEndWriter::Write(const char* data, size_t count) {
  // An empty chunk has no last byte to remember, so previous_ stays as it was.
  if (count == 0) return;
  size_t span_start = 0;
  size_t pos = 0;
  while (pos < count) {
    const void* hit = std::memchr(data + pos, '\n', count - pos);
    if (hit == nullptr) break;
    size_t lf = static_cast<size_t>(static_cast<const char*>(hit) - data);
    char before = lf > 0 ? data[lf - 1] : previous_;
    if (before != '\r') {
      out_.Append(data + span_start, lf - span_start);
      out_.Append("\r\n", 2);
      span_start = lf + 1;
    }
    pos = lf + 1;
  }
  out_.Append(data + span_start, count - span_start);
  previous_ = data[count - 1];
}

}  // namespace textio
