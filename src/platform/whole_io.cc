/*
 * Loops that repeat a partial transfer until `count` bytes are through or a call fails. A failure
 * leaves the bytes already moved where they are, and a count of zero succeeds without a call.
 */
#include "platform/whole_io.h"

#include <cerrno>

#include "platform/env.h"

namespace os {

Status ReadFully(Env& env, int fd, void* buffer, size_t count, int64_t offset) {
  char* p = static_cast<char*>(buffer);
  while (count > 0) {
    Result<size_t> n = env.ReadAt(fd, p, count, offset);
    if (!n.ok()) return n.status();
    if (*n == 0) return Failure{ENODATA};  // the file ended early: it was cut short
    p += *n;
    // With 10 bytes wanted at 100 and 4 read, the next turn asks for 6 at 104.
    offset += static_cast<int64_t>(*n);
    count -= *n;
  }
  return Status();
}

Status WriteAll(Env& env, int fd, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    Result<size_t> n = env.Write(fd, p, count);
    if (!n.ok()) return n.status();
    // Repeating a write that took nothing could go on forever.
    if (*n == 0) return Failure{ENOSPC};
    p += *n;
    count -= *n;
  }
  return Status();
}

Status WriteAllAt(Env& env, int fd, const void* data, size_t count, int64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    Result<size_t> n = env.WriteAt(fd, p, count, offset);
    if (!n.ok()) return n.status();
    if (*n == 0) return Failure{ENOSPC};
    p += *n;
    offset += static_cast<int64_t>(*n);
    count -= *n;
  }
  return Status();
}

}  // namespace os
