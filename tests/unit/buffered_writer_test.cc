#include "textio/buffered_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_support.h"
#include "textio/block_size.h"

namespace {

using testsupport::TempDir;

TEST(BufferedWriter, WritesEverythingInOrderWhateverTheChunkSizes) {
  TempDir dir;
  std::string path = dir.Join("out");
  std::string expected;
  {
    os::UniqueFd fd = testsupport::OpenWrite(path);
    textio::BufferedWriter writer(fd.get(), 8);
    // Chunks smaller than, equal to and larger than the buffer.
    for (size_t size : {1, 3, 8, 2, 20, 7, 0, 9, 5}) {
      std::string chunk(size, static_cast<char>('a' + size));
      writer.Append(chunk.data(), chunk.size());
      expected += chunk;
    }
    EXPECT_EQ(writer.size(), static_cast<int64_t>(expected.size()));
    EXPECT_TRUE(writer.Flush());
    EXPECT_FALSE(writer.failed());
  }
  EXPECT_EQ(testsupport::ReadAll(path), expected);
}

TEST(BufferedWriter, ReportsAFailedWriteAtFlush) {
  // /dev/full refuses every write with "no space left on device".
  os::UniqueFd fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) GTEST_SKIP() << "/dev/full is not available";
  textio::BufferedWriter writer(fd.get(), 16);
  writer.Append("abc", 3);
  EXPECT_FALSE(writer.failed());  // still in the buffer
  EXPECT_FALSE(writer.Flush());
  EXPECT_TRUE(writer.failed());
  // The failure stays: later output is dropped and Flush keeps failing.
  writer.Append("def", 3);
  EXPECT_FALSE(writer.Flush());
  EXPECT_EQ(writer.size(), 6);
}

TEST(BufferedWriter, ReportsAFailureOfAChunkLargerThanTheBuffer) {
  os::UniqueFd fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) GTEST_SKIP() << "/dev/full is not available";
  textio::BufferedWriter writer(fd.get(), 4);
  std::string big(100, 'x');
  writer.Append(big.data(), big.size());  // goes straight to the file
  EXPECT_TRUE(writer.failed());
  EXPECT_FALSE(writer.Flush());
}

TEST(BufferedWriter, WithoutAFileCountsEveryByteAndWritesNone) {
  // Chunks smaller and larger than the buffer, and several buffers' worth:
  // a write to the missing descriptor would fail the writer.
  textio::BufferedWriter writer(textio::BufferedWriter::kNoFile, 8);
  int64_t total = 0;
  for (size_t size : {3, 8, 20, 0, 5, 64}) {
    std::string chunk(size, 'c');
    writer.Append(chunk.data(), chunk.size());
    total += static_cast<int64_t>(size);
    EXPECT_EQ(writer.size(), total);
  }
  EXPECT_TRUE(writer.Flush());
  EXPECT_FALSE(writer.failed());
}

TEST(BufferedWriter, KeepsEveryByteAcrossManyBuffersAndTheWriteBack) {
  // More than the write-back step, in chunks of every size class.
  TempDir dir;
  std::string path = dir.Join("out");
  std::string expected;
  std::mt19937 random(99);
  {
    os::UniqueFd fd = testsupport::OpenWrite(path);
    textio::BufferedWriter writer(fd.get());
    while (expected.size() < textio::kWriteBackStep + 3 * textio::kBlockSize) {
      size_t size = random() % 4 == 0 ? random() % (2 * textio::kBlockSize) : random() % 300;
      std::string chunk(size, static_cast<char>('a' + expected.size() % 26));
      writer.Append(chunk.data(), chunk.size());
      expected += chunk;
    }
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(writer.size(), static_cast<int64_t>(expected.size()));
  }
  EXPECT_TRUE(testsupport::ReadAll(path) == expected);
}

}  // namespace
