#include "textio/raw_text.h"

#include <algorithm>
#include <cstring>

#include "platform/file_system.h"
#include "textio/block_size.h"

namespace textio {
namespace {

// Reads exactly [offset, offset + count); false on a failure or early end.
bool ReadExactly(int fd, char* buffer, size_t count, int64_t offset) {
  while (count > 0) {
    int64_t n = os::ReadAt(fd, buffer, count, offset);
    if (n <= 0) return false;
    buffer += n;
    offset += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

size_t CountInBlock(const char* p, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) count += (p[i] == '\n');
  return count;
}

}  // namespace

Scratch::Scratch() : data_(new char[kBlockSize]) {}
size_t Scratch::size() const {
  return kBlockSize;
}

int64_t TextEnd(int fd, int64_t size) {
  if (size <= 0) return 0;
  char last;
  if (!ReadExactly(fd, &last, 1, size - 1)) return -1;
  return last == kCtrlZ ? size - 1 : size;
}

int64_t CountLineFeeds(int fd, int64_t begin, int64_t end, Scratch& scratch) {
  int64_t count = 0;
  for (int64_t at = begin; at < end;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(end - at, scratch.size()));
    if (!ReadExactly(fd, scratch.data(), n, at)) return -1;
    count += static_cast<int64_t>(CountInBlock(scratch.data(), n));
    at += static_cast<int64_t>(n);
  }
  return count;
}

int64_t OffsetAfterNthLineFeed(int fd, int64_t begin, int64_t end, int64_t n, Scratch& scratch) {
  for (int64_t at = begin; at < end;) {
    size_t len = static_cast<size_t>(std::min<int64_t>(end - at, scratch.size()));
    if (!ReadExactly(fd, scratch.data(), len, at)) return -1;
    const char* p = scratch.data();
    const char* stop = p + len;
    while (p < stop) {
      const void* hit = std::memchr(p, '\n', static_cast<size_t>(stop - p));
      if (hit == nullptr) break;
      p = static_cast<const char*>(hit) + 1;
      if (--n == 0) return at + (p - scratch.data());
    }
    at += static_cast<int64_t>(len);
  }
  return end;
}

int64_t OffsetAfterNthLineFeedFromEnd(int fd, int64_t begin, int64_t end, int64_t n,
                                      Scratch& scratch) {
  for (int64_t stop = end; stop > begin;) {
    size_t len = static_cast<size_t>(std::min<int64_t>(stop - begin, scratch.size()));
    int64_t at = stop - static_cast<int64_t>(len);
    if (!ReadExactly(fd, scratch.data(), len, at)) return -1;
    size_t remaining = len;
    while (remaining > 0) {
      const void* hit = ::memrchr(scratch.data(), '\n', remaining);
      if (hit == nullptr) break;
      size_t pos = static_cast<size_t>(static_cast<const char*>(hit) - scratch.data());
      if (--n == 0) return at + static_cast<int64_t>(pos) + 1;
      remaining = pos;
    }
    stop = at;
  }
  return begin;
}

int64_t LastLineFeedBefore(int fd, int64_t end, Scratch& scratch) {
  int64_t after = OffsetAfterNthLineFeedFromEnd(fd, 0, end, 1, scratch);
  if (after < 0) return -1;
  if (after == 0) return -2;
  return after - 1;
}

bool CopyWithLineEnds(int fd, int64_t begin, int64_t end, LineEndWriter& out, Scratch& scratch) {
  for (int64_t at = begin; at < end;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(end - at, scratch.size()));
    if (!ReadExactly(fd, scratch.data(), n, at)) return false;
    out.Write(scratch.data(), n);
    at += static_cast<int64_t>(n);
  }
  return true;
}

}  // namespace textio
