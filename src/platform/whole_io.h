// Whole transfers over the Env `env`: the loops that carry on after a
// short read or write, in one place. Each gives success or the errno of
// the failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/status.h"

namespace os {

class Env;

// Reads exactly the bytes [offset, offset + count) into `buffer`. ENODATA
// when the file ends before (it was cut short meanwhile).
Status ReadFully(Env& env, int fd, void* buffer, size_t count, int64_t offset);

// Writes all `count` bytes at the current position (at the end in append
// mode). ENOSPC when a write makes no progress.
Status WriteAll(Env& env, int fd, const void* data, size_t count);

// Writes all `count` bytes at `offset`. ENOSPC when a write makes no
// progress.
Status WriteAllAt(Env& env, int fd, const void* data, size_t count, int64_t offset);

}  // namespace os
