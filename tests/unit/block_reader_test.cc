// BlockReader (textio/block_reader.h): the blocks of a range in either
// direction, whole whatever the reads give at a time, and the errno of a
// read that fails or of a file that ends early.
#include "textio/block_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "memory_env.h"
#include "test_support.h"
#include "textio/block_size.h"

namespace {

using Direction = textio::BlockReader::Direction;

// Signed, because file offsets are int64_t and the cases below subtract from it.
constexpr int64_t kBlock = static_cast<int64_t>(textio::kBlockSize);

// 2.5 blocks of bytes that differ from block to block.
std::string File() {
  std::string bytes(static_cast<size_t>(5 * kBlock / 2), 'a');
  // Byte 4095 is still 'a' and byte 4096 is 'b'; after 26 * 4096 = 106496 bytes the letters start
  // again.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i / 4096 % 26);
  return bytes;
}

// What one call of Next gave. The bytes are copied into a string, so the record does not depend on
// the view staying valid while the reader goes on.
struct Block {
  int64_t offset;
  std::string bytes;
  bool operator==(const Block&) const = default;
};

// gtest finds this by argument-dependent lookup. It prints the length in place of the bytes, which
// would flood a failure message.
void PrintTo(const Block& block, std::ostream* out) {
  *out << "{" << block.offset << ", " << block.bytes.size() << " bytes}";
}

TEST(BlockReader, GivesTheRangeInWholeBlocksEitherWay) {
  const std::string bytes = File();
  const int64_t size = static_cast<int64_t>(bytes.size());
  // Cuts the expected block out of the file's own bytes, so a row states only offset and length.
  auto block = [&](int64_t offset, int64_t length) {
    return Block{offset, bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(length))};
  };
  struct Case {
    const char* what;
    int64_t begin, end;
    Direction direction;
    std::vector<Block> blocks;
  };
  // Backward, blocks are counted from the end of the range, so the short one comes last: for 2.5
  // blocks the offsets are 1.5, 0.5 and 0 blocks. Blocks are not aligned to multiples of the block
  // size either: the range from kBlock - 5 to kBlock + 5 comes as one block of 10 bytes.
  const Case cases[] = {
      {"the whole file, forward",
       0,
       size,
       Direction::kForward,
       {block(0, kBlock), block(kBlock, kBlock), block(2 * kBlock, kBlock / 2)}},
      {"the whole file, backward",
       0,
       size,
       Direction::kBackward,
       {block(size - kBlock, kBlock), block(size - 2 * kBlock, kBlock), block(0, kBlock / 2)}},
      {"a range inside one block", 10, 20, Direction::kForward, {block(10, 10)}},
      {"a range across a block boundary, backward",
       kBlock - 5,
       kBlock + 5,
       Direction::kBackward,
       {block(kBlock - 5, 10)}},
      {"an empty range", 7, 7, Direction::kForward, {}},
  };
  for (const Case& c : cases) {
    // The second pass caps the reads at 1000 bytes but expects the same blocks, so the reader has
    // to go on reading until a block is full.
    for (bool short_reads : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (short_reads ? ", reads of 1000 bytes" : ""));
      testenv::MemoryEnv env;
      env.tree().AddFile("/f", bytes);
      if (short_reads) env.faults().Limit(testenv::Call::kReadAt, "/f", 1000, 0, -1);
      const int fd = *env.OpenAt(AT_FDCWD, "/f", O_RDONLY, 0);
      textio::Scratch scratch;
      textio::BlockReader reader(env, fd, c.begin, c.end, scratch, c.direction);
      std::vector<Block> blocks;
      while (std::optional<std::string_view> next = reader.Next()) {
        blocks.push_back({reader.offset(), std::string(*next)});
      }
      // The end of the range and a failed read both end the loop above; only the status tells them
      // apart.
      EXPECT_EQ(reader.status(), os::Status());
      EXPECT_EQ(blocks, c.blocks);
      EXPECT_FALSE(reader.Next().has_value());  // and it stays at the end
    }
  }
}

TEST(BlockReader, StopsAtAFailedReadWithItsErrno) {
  const std::string bytes = File();
  struct Case {
    const char* what;
    int64_t end;
    int fail_after;  // reads that succeed before one fails with EIO; -1: none fails
    size_t blocks;   // blocks given before the stop
    int error;
  };
  // In the last row the third block would need kBlock / 2 + 10 bytes and the file has only kBlock
  // / 2 left. That partial block is not given, so the count stays at 2 and the status is ENODATA.
  const Case cases[] = {
      {"the first read fails", static_cast<int64_t>(bytes.size()), 0, 0, EIO},
      {"the second block's read fails", static_cast<int64_t>(bytes.size()), 1, 1, EIO},
      {"the file ends before the range", static_cast<int64_t>(bytes.size()) + 10, -1, 2, ENODATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::MemoryEnv env;
    env.tree().AddFile("/f", bytes);
    // With -1 no fault is set, so the error has to come from the end of the file alone.
    if (c.fail_after >= 0) env.faults().Fail(testenv::Call::kReadAt, "/f", EIO, c.fail_after);
    const int fd = *env.OpenAt(AT_FDCWD, "/f", O_RDONLY, 0);
    textio::Scratch scratch;
    textio::BlockReader reader(env, fd, 0, c.end, scratch);
    size_t blocks = 0;
    while (reader.Next()) ++blocks;
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(reader.status(), os::Failure{c.error});
    // A failure is final: another Next must not resume at the block that could not be read.
    EXPECT_FALSE(reader.Next().has_value());
  }
}

}  // namespace
