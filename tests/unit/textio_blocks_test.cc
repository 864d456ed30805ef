// The block-wise fast paths of the text layer, checked against plain
// byte-by-byte references on files of several blocks: the vector count of
// line feeds (its groups of 64 bytes and its per-lane limit of 255), the
// search for the n-th line feed that skips whole blocks, and the line
// scanner's reads, which keep their target address aligned by moving an
// unfinished line to a padded place.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "textio/block_size.h"
#include "textio/buffered_writer.h"
#include "textio/line_scanner.h"
#include "textio/raw_text.h"

namespace {

using testsupport::TempDir;

const int64_t kBlock = static_cast<int64_t>(textio::kBlockSize);

// About three blocks: stretches of nothing but LFs (more than 255 per lane of
// the counter), of no LF at all, and of random bytes with LFs and CR LFs.
std::string MixedBytes() {
  std::mt19937 random(20261216);
  std::string bytes;
  bytes += std::string(40000, '\n');
  bytes += std::string(70001, 'x');
  while (bytes.size() < static_cast<size_t>(3 * kBlock + 12345)) {
    unsigned r = random() % 100;
    if (r < 3) {
      bytes += "\r\n";
    } else if (r < 6) {
      bytes += '\n';
    } else {
      bytes += static_cast<char>(random() % 256);
    }
  }
  bytes += std::string(20000, '\n');
  return bytes;
}

int64_t ReferenceCount(const std::string& bytes, int64_t begin, int64_t end) {
  return std::count(bytes.begin() + begin, bytes.begin() + end, '\n');
}

TEST(TextBlocks, CountsLineFeedsLikeAByteByByteCount) {
  const std::string bytes = MixedBytes();
  const int64_t size = static_cast<int64_t>(bytes.size());
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", bytes));
  textio::Scratch scratch;
  struct Range {
    int64_t begin, end;
  };
  const Range ranges[] = {
      {0, size},
      {0, 63},
      {0, 64},
      {1, 65},
      {3, 16319},
      {0, 255 * 64},
      {0, 255 * 64 + 1},
      {7, 40000},
      {39999, 110001},
      {kBlock - 5, kBlock + 5},
      {kBlock - 1, 2 * kBlock + 1},
      {size - 20001, size},
      {12345, size - 777},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << "[" << r.begin << ", " << r.end << ")");
    EXPECT_EQ(textio::CountLineFeeds(fd.get(), r.begin, r.end, scratch),
              ReferenceCount(bytes, r.begin, r.end));
  }
}

// The offset after the n-th LF of [begin, end), from the start or the end,
// or the far end of the range when there are fewer than n.
int64_t ReferenceAfterNth(const std::string& bytes, int64_t begin, int64_t end, int64_t n) {
  for (int64_t i = begin; i < end; ++i) {
    if (bytes[static_cast<size_t>(i)] == '\n' && --n == 0) return i + 1;
  }
  return end;
}

int64_t ReferenceAfterNthFromEnd(const std::string& bytes, int64_t begin, int64_t end, int64_t n) {
  for (int64_t i = end - 1; i >= begin; --i) {
    if (bytes[static_cast<size_t>(i)] == '\n' && --n == 0) return i + 1;
  }
  return begin;
}

TEST(TextBlocks, FindsTheNthLineFeedInAnyBlockFromEitherEnd) {
  const std::string bytes = MixedBytes();
  const int64_t size = static_cast<int64_t>(bytes.size());
  const int64_t total = ReferenceCount(bytes, 0, size);
  const int64_t in_first_block = ReferenceCount(bytes, 0, kBlock);
  const int64_t in_last_block = ReferenceCount(bytes, size - kBlock, size);
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", bytes));
  textio::Scratch scratch;
  // The first and last LF of a block, LFs in later blocks, all of them, and
  // one more than there are.
  const int64_t ns[] = {1,
                        2,
                        40000,
                        40001,
                        in_first_block,
                        in_first_block + 1,
                        in_last_block,
                        in_last_block + 1,
                        total / 2,
                        total - 1,
                        total,
                        total + 1};
  struct Range {
    int64_t begin, end;
  };
  const Range ranges[] = {{0, size}, {101, size - 99}, {kBlock + 3, size}};
  for (const Range& r : ranges) {
    for (int64_t n : ns) {
      SCOPED_TRACE(testing::Message() << "[" << r.begin << ", " << r.end << ") n=" << n);
      EXPECT_EQ(textio::OffsetAfterNthLineFeed(fd.get(), r.begin, r.end, n, scratch),
                ReferenceAfterNth(bytes, r.begin, r.end, n));
      EXPECT_EQ(textio::OffsetAfterNthLineFeedFromEnd(fd.get(), r.begin, r.end, n, scratch),
                ReferenceAfterNthFromEnd(bytes, r.begin, r.end, n));
    }
  }
}

TEST(TextBlocks, FindsTheLastLineFeedBehindBlocksWithoutOne) {
  // One LF, then more than two blocks without any.
  std::string bytes = "ab\n" + std::string(static_cast<size_t>(2 * kBlock + 10), 'z');
  const int64_t size = static_cast<int64_t>(bytes.size());
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", bytes));
  textio::Scratch scratch;
  EXPECT_EQ(textio::LastLineFeedBefore(fd.get(), size, scratch), 2);
  EXPECT_EQ(textio::OffsetAfterNthLineFeedFromEnd(fd.get(), 0, size, 1, scratch), 3);
  EXPECT_EQ(textio::OffsetAfterNthLineFeedFromEnd(fd.get(), 3, size, 1, scratch), 3);  // none
  EXPECT_EQ(textio::LastLineFeedBefore(fd.get(), 2, scratch), -2);
}

struct RefLine {
  int64_t offset;
  int64_t end;
  std::string text;  // without the line end
  bool has_line_feed;
};

std::vector<RefLine> ReferenceLines(const std::string& bytes) {
  std::vector<RefLine> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t lf = bytes.find('\n', at);
    bool has_lf = lf != std::string::npos;
    size_t stop = has_lf ? lf : bytes.size();
    size_t text_end = (has_lf && stop > at && bytes[stop - 1] == '\r') ? stop - 1 : stop;
    size_t next = has_lf ? lf + 1 : bytes.size();
    lines.push_back({static_cast<int64_t>(at), static_cast<int64_t>(next),
                     bytes.substr(at, text_end - at), has_lf});
    at = next;
  }
  return lines;
}

TEST(TextBlocks, ScannerGivesEveryLineWhateverItsLengthAgainstTheReads) {
  // Lines whose lengths put their ends at every kind of place in the
  // scanner's reads: short ones, lengths around the alignment and the
  // buffer's capacity, and lines of several buffers.
  const size_t kHead = 100;
  const size_t kCapacity = textio::kBlockSize;  // the scanner's capacity for this head
  std::mt19937 random(4711);
  std::vector<size_t> lengths = {0,
                                 1,
                                 4095,
                                 4096,
                                 4097,
                                 kCapacity - 4097,
                                 kCapacity - 3,
                                 kCapacity - 2,
                                 kCapacity - 1,
                                 kCapacity,
                                 kCapacity + 1,
                                 kCapacity + 4095,
                                 3 * kCapacity + 17};
  for (int i = 0; i < 3000; ++i) lengths.push_back(random() % 2000);
  for (int i = 0; i < 12; ++i) lengths.push_back(random() % (kCapacity + 9000));
  std::shuffle(lengths.begin() + 13, lengths.end(), random);
  std::string bytes;
  for (size_t i = 0; i < lengths.size(); ++i) {
    std::string text(lengths[i], static_cast<char>('a' + i % 26));
    if (!text.empty()) text[0] = static_cast<char>('A' + i % 26);
    bytes += text;
    bytes += (i % 3 == 0) ? "\r\n" : "\n";
  }
  bytes += "last line without a line end";
  const std::vector<RefLine> want = ReferenceLines(bytes);

  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", bytes));
  textio::LineScanner scanner(fd.get(), 0, static_cast<int64_t>(bytes.size()), kHead);
  textio::ScannedLine line;
  size_t i = 0;
  textio::LineScanner::Status status;
  while ((status = scanner.Next(&line)) == textio::LineScanner::Status::kLine) {
    ASSERT_LT(i, want.size());
    const RefLine& w = want[i];
    ASSERT_EQ(line.offset, w.offset) << "line " << i;
    ASSERT_EQ(line.end, w.end) << "line " << i;
    ASSERT_EQ(line.has_line_feed, w.has_line_feed) << "line " << i;
    if (w.text.size() + 2 <= kCapacity) {
      ASSERT_TRUE(line.complete) << "line " << i << " of " << w.text.size() << " bytes";
    }
    if (line.complete) {
      ASSERT_TRUE(line.text == w.text) << "line " << i << " of " << w.text.size() << " bytes";
    } else {
      ASSERT_GE(line.text.size(), kHead) << "line " << i;
      ASSERT_TRUE(line.text == std::string_view(w.text).substr(0, line.text.size()))
          << "line " << i;
    }
    ++i;
  }
  EXPECT_EQ(status, textio::LineScanner::Status::kEnd);
  EXPECT_EQ(i, want.size());
}

TEST(TextBlocks, WriterKeepsEveryByteAcrossManyBuffersAndTheWriteBehind) {
  // More than the write-behind step, in chunks of every size class.
  TempDir dir;
  std::string path = dir.Join("out");
  std::string expected;
  std::mt19937 random(99);
  {
    os::UniqueFd fd = testsupport::OpenWrite(path);
    textio::BufferedWriter writer(fd.get());
    while (expected.size() < textio::BufferedWriter::kWriteBehind + 3 * textio::kBlockSize) {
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

TEST(TextBlocks, WriterKeepsEveryByteWhenTheWriteBehindWaitsForASize) {
  // The device started only past a size the file reaches in the middle of
  // the output, at its very end, or never; bytes by Append and by CopyFrom.
  const int64_t kTotal = static_cast<int64_t>(2 * textio::BufferedWriter::kWriteBehind + 12345);
  const int64_t kPast[] = {kTotal / 2, kTotal - 1, kTotal, kTotal + 1};
  std::string source;
  std::mt19937 random(7);
  while (static_cast<int64_t>(source.size()) < kTotal) {
    source.push_back(static_cast<char>(random() % 3 == 0 ? '\n' : 'a' + random() % 26));
  }
  TempDir dir;
  os::UniqueFd from = testsupport::OpenRead(dir.File("source", source));
  for (int64_t past : kPast) {
    SCOPED_TRACE(testing::Message() << "write-behind past " << past);
    std::string path = dir.Join("out");
    {
      os::UniqueFd fd = testsupport::OpenWrite(path);
      textio::BufferedWriter writer(fd.get());
      writer.set_write_behind_past(past);
      textio::Scratch scratch;
      const int64_t half = kTotal / 3;
      writer.Append(source.data(), static_cast<size_t>(half));
      EXPECT_TRUE(writer.CopyFrom(from.get(), half, kTotal, scratch));
      EXPECT_TRUE(writer.Flush());
      EXPECT_EQ(writer.size(), kTotal);
    }
    EXPECT_TRUE(testsupport::ReadAll(path) == source);
  }
}

}  // namespace
