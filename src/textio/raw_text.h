// Operations on the raw bytes of a log, done in large blocks. A line is the
// bytes up to and including a line feed; a last line may have none. Every
// other byte, CR and Ctrl-Z included, is an ordinary byte. Offsets count
// every byte.
//
// Each function reads through the Env `env` and gives the errno of a read
// that fails; a file that ends before `end` (it was cut short meanwhile) is
// a failed read with ENODATA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/env.h"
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

// Marks that CountLineFeeds leaves: how many LFs lie before evenly spaced
// offsets of the range it counted, so that the n-th LF of the range is found
// again by reading no more than the stretch between two marks. There are at
// most kMaxMarks (or as many as given), whatever the size of the range: when they run out, every
// other one goes and the spacing doubles.
class LineFeedMarks {
 public:
  static constexpr size_t kMaxMarks = 4096;
  explicit LineFeedMarks(size_t max_marks = kMaxMarks) : max_marks_(max_marks) {}

  // The offset just after the n-th LF (n >= 1) of the counted range, counted
  // from its start; the range's end when there are fewer than n.
  os::Result<int64_t> OffsetAfterNth(os::Env& env, int fd, int64_t n, Scratch& scratch) const;

  // Bytes between two marks.
  int64_t spacing() const { return spacing_; }

 private:
  friend os::Result<int64_t> CountLineFeeds(os::Env&, int, int64_t, int64_t, Scratch&,
                                            LineFeedMarks*);
  void Start(int64_t begin, int64_t spacing);
  void Note(int64_t offset, int64_t line_feeds_before);  // offset: a block start

  size_t max_marks_;
  int64_t begin_ = 0;
  int64_t end_ = 0;
  int64_t spacing_ = 0;
  std::vector<int64_t> before_;  // LFs in [begin_, begin_ + i * spacing_)
};

// Number of LF bytes in [begin, end); with `marks`, left there for finding
// the n-th of them again.
os::Result<int64_t> CountLineFeeds(os::Env& env, int fd, int64_t begin, int64_t end,
                                   Scratch& scratch, LineFeedMarks* marks = nullptr);

// Number of LF bytes in p[0, n), counted as CountLineFeeds counts a block:
// with the widest vectors that the processor has, of 32 bytes or 16, or
// with those of `vector_bytes` (16, or 32 where the processor has them).
size_t CountLineFeedsIn(const char* p, size_t n);
size_t CountLineFeedsIn(const char* p, size_t n, int vector_bytes);
bool HasVectors32();

// The offset just after the n-th LF (n >= 1) in [begin, end), counted from
// `begin`; `end` when there are fewer than n.
os::Result<int64_t> OffsetAfterNthLineFeed(os::Env& env, int fd, int64_t begin, int64_t end,
                                           int64_t n, Scratch& scratch);

// The offset just after the n-th LF (n >= 1) in [begin, end), counted back
// from `end`; `begin` when there are fewer than n.
os::Result<int64_t> OffsetAfterNthLineFeedFromEnd(os::Env& env, int fd, int64_t begin, int64_t end,
                                                  int64_t n, Scratch& scratch);

// The offset of the last LF in [0, end); none when there is none.
os::Result<std::optional<int64_t>> LastLineFeedBefore(os::Env& env, int fd, int64_t end,
                                                      Scratch& scratch);

// Whether a[0, n) equals b[0, n), for the few bytes compared for every line
// (a date, a prefix): compared in words, with no call into the library.
inline bool SameBytes(const char* a, const char* b, size_t n) {
  auto word = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n < sizeof(uint64_t)) {
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  for (size_t i = 0; i + sizeof(uint64_t) < n; i += sizeof(uint64_t)) {
    if (word(a + i) != word(b + i)) return false;
  }
  // The last eight bytes, which may overlap those before.
  return word(a + n - sizeof(uint64_t)) == word(b + n - sizeof(uint64_t));
}

enum class CopyOutcome { kCopied, kReadFailed, kWriteFailed };

struct CopyResult {
  CopyOutcome outcome = CopyOutcome::kCopied;
  int error = 0;  // the errno of the read or write that failed
};

// Copies the bytes [begin, end) of `from` unchanged to `to` at `to_offset`
// (or at its current position, os::kAtPosition). The kernel copies them
// where it can; where a file system refuses, they go through `scratch`.
// kReadFailed (ENODATA) also when `from` ends before `end`.
CopyResult CopyBytes(os::Env& env, int from, int64_t begin, int64_t end, int to, int64_t to_offset,
                     Scratch& scratch);

}  // namespace textio
