#include "textio/raw_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/env.h"
#include "platform/whole_io.h"
#include "textio/block_reader.h"
#include "textio/block_size.h"

namespace textio {
namespace {

// The most one call of the kernel's copy is asked for, so that a signal or
// a look at progress is never far away.
constexpr int64_t kKernelCopyStep = 64 << 20;

// Vectors of 16 or 32 bytes compared at once, with the compiler's vector
// types (SSE2 or AVX2 on x86-64, NEON on ARM); a lane that compares equal
// holds -1.
using Bytes16 = signed char __attribute__((vector_size(16)));
using UBytes16 = unsigned char __attribute__((vector_size(16)));
using Bytes32 = signed char __attribute__((vector_size(32)));
using UBytes32 = unsigned char __attribute__((vector_size(32)));

// Number of LF bytes in p[0, n), with vectors V (lanes counted as U). Each
// lane of the accumulators counts the LFs of its column; a lane holds at
// most 255, so they are added up and cleared every 255 rounds. Inlined
// into its callers, so that each is compiled for the vectors it is meant
// for.
template <typename V, typename U>
__attribute__((always_inline)) inline size_t CountWith(const char* p, size_t n) {
  constexpr size_t kBytes = sizeof(V);
  constexpr size_t kStep = 4 * kBytes;
  const V lf = V{} + '\n';
  size_t count = 0;
  size_t i = 0;
  while (n - i >= kStep) {
    size_t rounds = std::min<size_t>((n - i) / kStep, 255);
    V a0{}, a1{}, a2{}, a3{};
    for (size_t r = 0; r < rounds; ++r, i += kStep) {
      V v0, v1, v2, v3;
      std::memcpy(&v0, p + i, kBytes);
      std::memcpy(&v1, p + i + kBytes, kBytes);
      std::memcpy(&v2, p + i + 2 * kBytes, kBytes);
      std::memcpy(&v3, p + i + 3 * kBytes, kBytes);
      a0 -= (v0 == lf);
      a1 -= (v1 == lf);
      a2 -= (v2 == lf);
      a3 -= (v3 == lf);
    }
    U sums[4] = {U(a0), U(a1), U(a2), U(a3)};
    for (const U& sum : sums) {
      for (size_t k = 0; k < kBytes; ++k) count += sum[k];
    }
  }
  for (; i < n; ++i) count += (p[i] == '\n');
  return count;
}

size_t Count16(const char* p, size_t n) {
  return CountWith<Bytes16, UBytes16>(p, n);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t Count32(const char* p, size_t n) {
  return CountWith<Bytes32, UBytes32>(p, n);
}
#endif

// The position just after the n-th LF of p[0, len) (1 <= n <= the number
// of LFs there).
size_t AfterNthInBlock(const char* p, size_t len, int64_t n) {
  const char* at = p;
  for (;;) {
    at = static_cast<const char*>(std::memchr(at, '\n', len - static_cast<size_t>(at - p))) + 1;
    if (--n == 0) return static_cast<size_t>(at - p);
  }
}

// The position just after the n-th LF of p[0, len) counted from its end.
size_t AfterNthFromEndInBlock(const char* p, size_t len, int64_t n) {
  size_t remaining = len;
  for (;;) {
    remaining = static_cast<size_t>(static_cast<const char*>(::memrchr(p, '\n', remaining)) - p);
    if (--n == 0) return remaining + 1;
  }
}

}  // namespace

bool HasVectors32() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

size_t CountLineFeedsIn(const char* p, size_t n, int vector_bytes) {
#if defined(__x86_64__)
  if (vector_bytes == 32 && HasVectors32()) return Count32(p, n);
#endif
  (void)vector_bytes;
  return Count16(p, n);
}

size_t CountLineFeedsIn(const char* p, size_t n) {
  return CountLineFeedsIn(p, n, HasVectors32() ? 32 : 16);
}

Scratch::Scratch() : data_(kBlockSize) {}
size_t Scratch::size() const {
  return kBlockSize;
}

void LineFeedMarks::Start(int64_t begin, int64_t spacing) {
  begin_ = end_ = begin;
  spacing_ = spacing;
  before_.clear();
  before_.reserve(max_marks_ + 1);
}

void LineFeedMarks::Note(int64_t offset, int64_t line_feeds_before) {
  end_ = offset;
  if ((offset - begin_) % spacing_ != 0) return;
  before_.push_back(line_feeds_before);
  if (before_.size() <= std::max<size_t>(max_marks_, 2)) return;
  // Every other mark goes; the first stays at begin_.
  size_t kept = 0;
  for (size_t i = 0; i < before_.size(); i += 2) before_[kept++] = before_[i];
  before_.resize(kept);
  spacing_ *= 2;
}

os::Result<int64_t> LineFeedMarks::OffsetAfterNth(int fd, int64_t n, Scratch& scratch) const {
  // The last mark with fewer than n LFs before it: the n-th lies behind it.
  auto after = std::lower_bound(before_.begin(), before_.end(), n);
  if (after == before_.begin()) return begin_;  // n < 1, or nothing counted
  size_t i = static_cast<size_t>(after - before_.begin()) - 1;
  int64_t from = begin_ + static_cast<int64_t>(i) * spacing_;
  return OffsetAfterNthLineFeed(fd, from, end_, n - before_[i], scratch);
}

os::Result<int64_t> CountLineFeeds(int fd, int64_t begin, int64_t end, Scratch& scratch,
                                   LineFeedMarks* marks) {
  if (marks != nullptr) marks->Start(begin, static_cast<int64_t>(scratch.size()));
  int64_t count = 0;
  BlockReader blocks(fd, begin, end, scratch);
  while (std::optional<std::string_view> block = blocks.Next()) {
    if (marks != nullptr) marks->Note(blocks.offset(), count);
    count += static_cast<int64_t>(CountLineFeedsIn(block->data(), block->size()));
  }
  if (!blocks.status().ok()) return os::Failure{blocks.status().error()};
  if (marks != nullptr) marks->Note(end, count);
  return count;
}

// Both searches count whole blocks and look for single LFs only in the
// block that holds the one searched for.
os::Result<int64_t> OffsetAfterNthLineFeed(int fd, int64_t begin, int64_t end, int64_t n,
                                           Scratch& scratch) {
  BlockReader blocks(fd, begin, end, scratch);
  while (std::optional<std::string_view> block = blocks.Next()) {
    const int64_t at = blocks.offset();
    int64_t in_block = static_cast<int64_t>(CountLineFeedsIn(block->data(), block->size()));
    if (in_block >= n) {
      return at + static_cast<int64_t>(AfterNthInBlock(block->data(), block->size(), n));
    }
    n -= in_block;
  }
  if (!blocks.status().ok()) return os::Failure{blocks.status().error()};
  return end;
}

os::Result<int64_t> OffsetAfterNthLineFeedFromEnd(int fd, int64_t begin, int64_t end, int64_t n,
                                                  Scratch& scratch) {
  BlockReader blocks(fd, begin, end, scratch, BlockReader::Direction::kBackward);
  while (std::optional<std::string_view> block = blocks.Next()) {
    const int64_t at = blocks.offset();
    const size_t len = block->size();
    if (n == 1) {  // the last LF: no need to count the block
      const void* hit = ::memrchr(block->data(), '\n', len);
      if (hit != nullptr) return at + (static_cast<const char*>(hit) - block->data()) + 1;
      continue;
    }
    int64_t in_block = static_cast<int64_t>(CountLineFeedsIn(block->data(), len));
    if (in_block >= n) {
      return at + static_cast<int64_t>(AfterNthFromEndInBlock(block->data(), len, n));
    }
    n -= in_block;
  }
  if (!blocks.status().ok()) return os::Failure{blocks.status().error()};
  return begin;
}

os::Result<std::optional<int64_t>> LastLineFeedBefore(int fd, int64_t end, Scratch& scratch) {
  os::Result<int64_t> after = OffsetAfterNthLineFeedFromEnd(fd, 0, end, 1, scratch);
  if (!after.ok()) return os::Failure{after.error()};
  if (*after == 0) return std::optional<int64_t>();
  return std::optional<int64_t>(*after - 1);
}

CopyResult CopyBytes(int from, int64_t begin, int64_t end, int to, int64_t to_offset,
                     Scratch& scratch) {
  os::Env& env = os::CurrentEnv();
  const bool at_position = to_offset == os::kAtPosition;
  // The kernel's copy, until it is done or refuses.
  while (begin < end) {
    size_t n = static_cast<size_t>(std::min<int64_t>(end - begin, kKernelCopyStep));
    os::Result<size_t> copied = env.CopyRange(from, begin, to, to_offset, n);
    // `from` ended early (the reads below tell), or the kernel refused.
    if (copied.ok() && *copied == 0) break;
    if (!copied.ok()) {
      const int error = copied.error();
      if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
        return {CopyOutcome::kWriteFailed, error};
      }
      break;  // refused, or a fault that reads and writes will place
    }
    begin += static_cast<int64_t>(*copied);
    if (!at_position) to_offset += static_cast<int64_t>(*copied);
  }
  BlockReader blocks(from, begin, end, scratch);
  while (std::optional<std::string_view> block = blocks.Next()) {
    os::Status wrote = at_position ? os::WriteAll(to, block->data(), block->size())
                                   : os::WriteAllAt(to, block->data(), block->size(), to_offset);
    if (!wrote.ok()) return {CopyOutcome::kWriteFailed, wrote.error()};
    if (!at_position) to_offset += static_cast<int64_t>(block->size());
  }
  if (!blocks.status().ok()) return {CopyOutcome::kReadFailed, blocks.status().error()};
  return {CopyOutcome::kCopied, 0};
}

}  // namespace textio
