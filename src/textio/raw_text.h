// Operations on the raw bytes of a log, done in large blocks. A line is the
// bytes up to and including a line feed; a last line may have none. Every
// other byte, CR and Ctrl-Z included, is an ordinary byte. Offsets count
// every byte.
//
// Each function reads through the Env in use and gives the errno of a read
// that fails; a file that ends before `end` (it was cut short meanwhile) is
// a failed read with ENODATA.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/status.h"
#include "textio/aligned_buffer.h"

namespace textio {

// A reusable block of memory for the functions below.
class Scratch {
 public:
  Scratch();
  char* data() { return data_.data(); }
  size_t size() const;

 private:
  AlignedBuffer data_;
};

// Number of LF bytes in [begin, end).
os::Result<int64_t> CountLineFeeds(int fd, int64_t begin, int64_t end, Scratch& scratch);

// The offset just after the n-th LF (n >= 1) in [begin, end), counted from
// `begin`; `end` when there are fewer than n.
os::Result<int64_t> OffsetAfterNthLineFeed(int fd, int64_t begin, int64_t end, int64_t n,
                                           Scratch& scratch);

// The offset just after the n-th LF (n >= 1) in [begin, end), counted back
// from `end`; `begin` when there are fewer than n.
os::Result<int64_t> OffsetAfterNthLineFeedFromEnd(int fd, int64_t begin, int64_t end, int64_t n,
                                                  Scratch& scratch);

// The offset of the last LF in [0, end); none when there is none.
os::Result<std::optional<int64_t>> LastLineFeedBefore(int fd, int64_t end, Scratch& scratch);

enum class CopyOutcome { kCopied, kReadFailed, kWriteFailed };

struct CopyResult {
  CopyOutcome outcome = CopyOutcome::kCopied;
  int error = 0;  // the errno of the read or write that failed
};

// Copies the bytes [begin, end) of `from` unchanged to `to` at `to_offset`
// (or at its current position, os::kAtPosition). The kernel copies them
// where it can; where a file system refuses, they go through `scratch`.
// kReadFailed (ENODATA) also when `from` ends before `end`.
CopyResult CopyBytes(int from, int64_t begin, int64_t end, int to, int64_t to_offset,
                     Scratch& scratch);

}  // namespace textio
