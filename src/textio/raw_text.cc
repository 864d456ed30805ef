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

// Sixteen bytes compared at once, with the compiler's vector types (SSE2 on
// x86-64, NEON on ARM); a lane that compares equal holds -1.
using Bytes16 = signed char __attribute__((vector_size(16)));
using UBytes16 = unsigned char __attribute__((vector_size(16)));

Bytes16 Load16(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Number of LF bytes in p[0, n). Each lane of the accumulators counts the
// LFs of its column; a lane holds at most 255, so they are added up and
// cleared every 255 rounds.
size_t CountInBlock(const char* p, size_t n) {
  constexpr size_t kStep = 4 * sizeof(Bytes16);
  const Bytes16 lf = Bytes16{} + '\n';
  size_t count = 0;
  size_t i = 0;
  while (n - i >= kStep) {
    size_t rounds = std::min<size_t>((n - i) / kStep, 255);
    Bytes16 a0{}, a1{}, a2{}, a3{};
    for (size_t r = 0; r < rounds; ++r, i += kStep) {
      a0 -= (Load16(p + i) == lf);
      a1 -= (Load16(p + i + 16) == lf);
      a2 -= (Load16(p + i + 32) == lf);
      a3 -= (Load16(p + i + 48) == lf);
    }
    UBytes16 sums[4] = {UBytes16(a0), UBytes16(a1), UBytes16(a2), UBytes16(a3)};
    for (const UBytes16& s : sums) {
      for (int k = 0; k < 16; ++k) count += s[k];
    }
  }
  for (; i < n; ++i) count += (p[i] == '\n');
  return count;
}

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

Scratch::Scratch() : data_(kBlockSize) {}
size_t Scratch::size() const {
  return kBlockSize;
}

os::Result<int64_t> CountLineFeeds(int fd, int64_t begin, int64_t end, Scratch& scratch) {
  int64_t count = 0;
  BlockReader blocks(fd, begin, end, scratch);
  while (std::optional<std::string_view> block = blocks.Next()) {
    count += static_cast<int64_t>(CountInBlock(block->data(), block->size()));
  }
  if (!blocks.status().ok()) return os::Failure{blocks.status().error()};
  return count;
}

// Both searches count whole blocks and look for single LFs only in the
// block that holds the one searched for.
os::Result<int64_t> OffsetAfterNthLineFeed(int fd, int64_t begin, int64_t end, int64_t n,
                                           Scratch& scratch) {
  BlockReader blocks(fd, begin, end, scratch);
  while (std::optional<std::string_view> block = blocks.Next()) {
    const int64_t at = blocks.offset();
    int64_t in_block = static_cast<int64_t>(CountInBlock(block->data(), block->size()));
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
    int64_t in_block = static_cast<int64_t>(CountInBlock(block->data(), len));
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
    if (copied.ok() && *copied == 0) {  // `from` ended early
      return {CopyOutcome::kReadFailed, ENODATA};
    }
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
