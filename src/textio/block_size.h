// The size of the blocks in which logs are read and written. Large enough
// that a read or write costs little per byte, small enough that the
// program's memory stays a few mebibytes whatever the size of a log. And
// how much is written before the device is asked to start writing it out,
// so that the sync that makes a file durable finds little left to write.
#pragma once

#include <cstddef>

// The build sets it (STOPPEL_BLOCK_SIZE in CMakeLists.txt): 1 MiB for the
// program, less for tests that want small fixtures to cross blocks.
#ifndef STOPPEL_BLOCK_SIZE
#define STOPPEL_BLOCK_SIZE (1 << 20)
#endif

namespace textio {
inline constexpr size_t kBlockSize = STOPPEL_BLOCK_SIZE;
static_assert(kBlockSize >= 4096 && (kBlockSize & (kBlockSize - 1)) == 0,
              "the block size is a power of two of at least 4096");
inline constexpr size_t kWriteBackStep = 8 * kBlockSize;
}  // namespace textio
