// The size of the blocks in which logs are read and written. Large enough
// that a read or write costs little per byte, small enough that the
// program's memory stays a few mebibytes whatever the size of a log. And
// how much is written before the device is asked to start writing it out,
// so that the sync that makes a file durable finds little left to write.
#pragma once

#include <cstddef>

namespace textio {
inline constexpr size_t kBlockSize = 1 << 20;
inline constexpr size_t kWriteBackStep = 8 << 20;
}  // namespace textio
