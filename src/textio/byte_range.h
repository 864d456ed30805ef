// ByteRange: the bytes [begin, end) of a file, by their offsets. The one
// type for a piece of a file wherever the program lists such pieces: the
// ranges of a log that a trimmer keeps, the pieces of a log's new content,
// the program's own appends to a log.
#pragma once

#include <cstdint>

namespace textio {

struct ByteRange {
  int64_t begin = 0;
  int64_t end = 0;
  int64_t size() const { return end - begin; }
  bool operator==(const ByteRange&) const = default;
};

}  // namespace textio
