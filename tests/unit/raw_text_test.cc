#include "textio/raw_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "textio/block_size.h"
#include "textio/buffered_writer.h"

namespace {

using testsupport::Escaped;
using testsupport::TempDir;

const int64_t kBlock = static_cast<int64_t>(textio::kBlockSize);

// Lines "a" (LF), "bb" (CR LF), "ccc" (LF) and "dddd": LFs at 1, 5 and 9.
const std::string kSmall = "a\nbb\r\nccc\ndddd";

TEST(RawText, CountsLineFeeds) {
  struct Case {
    int64_t begin, end, count;
  };
  const Case cases[] = {
      {0, 14, 3}, {0, 0, 0}, {0, 1, 0}, {0, 2, 1}, {2, 14, 2}, {6, 14, 1}, {10, 14, 0},
  };
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", kSmall));
  textio::Scratch scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.begin << ", " << c.end << ")");
    EXPECT_EQ(textio::CountLineFeeds(testsupport::Posix(), fd.get(), c.begin, c.end, scratch),
              c.count);
  }
  // Past the file's end: the file was cut short.
  EXPECT_EQ(textio::CountLineFeeds(testsupport::Posix(), fd.get(), 0, 20, scratch),
            os::Failure{ENODATA});
}

TEST(RawText, FindsTheNthLineFeedFromEitherEnd) {
  struct Case {
    int64_t begin, end, n;
    int64_t from_start, from_end;
  };
  const Case cases[] = {
      {0, 14, 1, 2, 10},  // first and last LF
      {0, 14, 2, 6, 6},   // the middle one either way
      {0, 14, 3, 10, 2},  //
      {0, 14, 4, 14, 0},  // fewer than n: end, or begin
      {2, 14, 1, 6, 10},  // begin after the first LF
      {0, 9, 1, 2, 6},    // end just before the last LF
      {0, 10, 1, 2, 10},  // end just after it
      {3, 5, 1, 5, 3},    // no LF in range
      {7, 7, 1, 7, 7},    // empty range
  };
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", kSmall));
  textio::Scratch scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.begin << ", " << c.end << ") n=" << c.n);
    EXPECT_EQ(textio::OffsetAfterNthLineFeed(testsupport::Posix(), fd.get(), c.begin, c.end, c.n,
                                             scratch),
              c.from_start);
    EXPECT_EQ(textio::OffsetAfterNthLineFeedFromEnd(testsupport::Posix(), fd.get(), c.begin, c.end,
                                                    c.n, scratch),
              c.from_end);
  }
}

TEST(RawText, FindsTheLastLineFeedBeforeAnOffset) {
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", kSmall));
  textio::Scratch scratch;
  EXPECT_EQ(textio::LastLineFeedBefore(testsupport::Posix(), fd.get(), 14, scratch), 9);
  EXPECT_EQ(textio::LastLineFeedBefore(testsupport::Posix(), fd.get(), 9, scratch), 5);
  EXPECT_EQ(textio::LastLineFeedBefore(testsupport::Posix(), fd.get(), 2, scratch), 1);
  EXPECT_EQ(textio::LastLineFeedBefore(testsupport::Posix(), fd.get(), 1, scratch),
            std::nullopt);  // none before
  EXPECT_EQ(textio::LastLineFeedBefore(testsupport::Posix(), fd.get(), 0, scratch), std::nullopt);
  // A read failure: past the end of the file.
  EXPECT_EQ(textio::LastLineFeedBefore(testsupport::Posix(), fd.get(), 30, scratch),
            os::Failure{ENODATA});
}

TEST(RawText, SearchesAcrossBlocks) {
  // Lines of 100 bytes, some 3 MB in all; then one LF on the last byte of a
  // block in a file of its own.
  const int64_t kLines = 30000;
  std::string many;
  for (int64_t i = 0; i < kLines; ++i) many += std::string(99, 'x') + "\n";
  const int64_t size = static_cast<int64_t>(many.size());
  TempDir dir;
  textio::Scratch scratch;
  {
    os::UniqueFd fd = testsupport::OpenRead(dir.File("many", many));
    EXPECT_EQ(textio::CountLineFeeds(testsupport::Posix(), fd.get(), 0, size, scratch), kLines);
    EXPECT_EQ(textio::CountLineFeeds(testsupport::Posix(), fd.get(), 50, size - 50, scratch),
              kLines - 1);
    EXPECT_EQ(
        textio::OffsetAfterNthLineFeed(testsupport::Posix(), fd.get(), 0, size, 12345, scratch),
        12345 * 100);
    EXPECT_EQ(
        textio::OffsetAfterNthLineFeed(testsupport::Posix(), fd.get(), 0, size, kLines, scratch),
        size);
    EXPECT_EQ(textio::OffsetAfterNthLineFeedFromEnd(testsupport::Posix(), fd.get(), 0, size, 12345,
                                                    scratch),
              size - 12344 * 100);
    EXPECT_EQ(textio::OffsetAfterNthLineFeedFromEnd(testsupport::Posix(), fd.get(), 0, size, kLines,
                                                    scratch),
              100);
    EXPECT_EQ(textio::OffsetAfterNthLineFeedFromEnd(testsupport::Posix(), fd.get(), 0, size,
                                                    kLines + 1, scratch),
              0);
  }
  {
    std::string edge = std::string(static_cast<size_t>(kBlock - 1), 'y') + "\nz\n";
    const int64_t edge_size = static_cast<int64_t>(edge.size());
    os::UniqueFd fd = testsupport::OpenRead(dir.File("edge", edge));
    EXPECT_EQ(textio::CountLineFeeds(testsupport::Posix(), fd.get(), 0, edge_size, scratch), 2);
    EXPECT_EQ(
        textio::OffsetAfterNthLineFeed(testsupport::Posix(), fd.get(), 0, edge_size, 1, scratch),
        kBlock);
    EXPECT_EQ(textio::OffsetAfterNthLineFeedFromEnd(testsupport::Posix(), fd.get(), 0, edge_size, 2,
                                                    scratch),
              kBlock);
    EXPECT_EQ(textio::LastLineFeedBefore(testsupport::Posix(), fd.get(), edge_size - 1, scratch),
              kBlock - 1);
  }
}

TEST(RawText, CountsLineFeedsInMemoryWithEitherVectorWidth) {
  // Lengths around the vector steps (4 vectors of 16 or 32 bytes), around
  // the 255 rounds after which the lanes are added up, and short tails;
  // every pattern also from an address off the vectors' alignment.
  const size_t kLengths[] = {0,
                             1,
                             15,
                             16,
                             17,
                             63,
                             64,
                             65,
                             127,
                             128,
                             129,
                             255,
                             256,
                             257,
                             64 * 255,
                             64 * 255 + 1,
                             128 * 255,
                             128 * 255 + 1,
                             2 * 128 * 255 + 77};
  std::mt19937 random(1216);
  struct Pattern {
    const char* name;
    std::function<char(size_t)> byte;
  };
  const Pattern patterns[] = {
      {"only LFs", [](size_t) { return '\n'; }},
      {"no LF", [](size_t) { return 'x'; }},
      {"LF every third byte", [](size_t i) { return i % 3 == 2 ? '\n' : 'x'; }},
      {"random bytes",
       [&](size_t) { return static_cast<char>(random() % 8 == 0 ? '\n' : random()); }},
  };
  std::vector<int> widths = {16};
  if (textio::HasVectors32()) widths.push_back(32);
  for (const Pattern& pattern : patterns) {
    std::string bytes(2 * 128 * 255 + 77 + 3, ' ');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern.byte(i);
    for (size_t shift : {0, 1, 3}) {
      for (size_t n : kLengths) {
        const char* p = bytes.data() + shift;
        const size_t want = static_cast<size_t>(std::count(p, p + n, '\n'));
        for (int width : widths) {
          SCOPED_TRACE(testing::Message() << pattern.name << ", " << n << " bytes from +" << shift
                                          << ", vectors of " << width);
          EXPECT_EQ(textio::CountLineFeedsIn(p, n, width), want);
        }
        EXPECT_EQ(textio::CountLineFeedsIn(p, n), want);
      }
    }
  }
}

TEST(RawText, FindsTheNthLineFeedAgainFromTheCountsMarks) {
  // Some three and a half blocks with LFs at random places; counted with
  // room for all marks and with so few that they are thinned out again and
  // again, over the whole file and over a range from inside a line.
  std::mt19937 random(4711);
  std::string bytes;
  while (bytes.size() < static_cast<size_t>(3 * kBlock + kBlock / 2)) {
    bytes += random() % 50 == 0 ? '\n' : 'x';
  }
  bytes += "no line feed at the end";
  const int64_t size = static_cast<int64_t>(bytes.size());
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", bytes));
  textio::Scratch scratch;
  struct Case {
    int64_t begin, end;
    size_t max_marks;
  };
  const Case cases[] = {
      {0, size, textio::LineFeedMarks::kMaxMarks},
      {0, size, 2},
      {0, size, 3},
      {7, size - 100, 2},
      {kBlock + 1, kBlock + 1, 2},  // an empty range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.begin << ", " << c.end << ") with at most "
                                    << c.max_marks << " marks");
    // Where the n-th LF of the range lies, byte by byte.
    std::vector<int64_t> after = {c.begin};  // after[n]: just after the n-th
    for (int64_t i = c.begin; i < c.end; ++i) {
      if (bytes[static_cast<size_t>(i)] == '\n') after.push_back(i + 1);
    }
    const int64_t total = static_cast<int64_t>(after.size()) - 1;
    textio::LineFeedMarks marks(c.max_marks);
    ASSERT_EQ(
        textio::CountLineFeeds(testsupport::Posix(), fd.get(), c.begin, c.end, scratch, &marks),
        total);
    if (c.max_marks < 4 && c.end - c.begin > 2 * kBlock) {
      EXPECT_GT(marks.spacing(), kBlock);  // thinned out
    }
    std::vector<int64_t> ns = {1, 2, total / 3, total / 2, total - 1, total, total + 1};
    for (int64_t n = 1; n <= total; n += 97) ns.push_back(n);
    for (int64_t n : ns) {
      if (n < 1) continue;
      const int64_t want = n <= total ? after[static_cast<size_t>(n)] : c.end;
      ASSERT_EQ(marks.OffsetAfterNth(testsupport::Posix(), fd.get(), n, scratch), want)
          << "n = " << n;
    }
  }
}

TEST(RawText, ComparesTheFirstBytesOfTwoTexts) {
  // Every length up to three words, with a difference at every place inside
  // and just outside the bytes compared.
  const std::string base = "2026-12-16 10:00:01.229 INFO";
  for (size_t n = 0; n <= 24; ++n) {
    SCOPED_TRACE(testing::Message() << n << " bytes");
    std::string other = base;
    EXPECT_TRUE(textio::SameBytes(base.data(), other.data(), n));
    for (size_t at = 0; at <= n && at < base.size(); ++at) {
      other = base;
      other[at] ^= 0x20;
      EXPECT_EQ(textio::SameBytes(base.data(), other.data(), n), at == n) << "differing at " << at;
    }
  }
}

// Copies [begin, end) of `bytes` through a writer that already holds
// "head" and gives what the output file then holds.
std::string Copied(const TempDir& dir, const std::string& bytes, int64_t begin, int64_t end,
                   os::Status* status) {
  std::string in = dir.File("in", bytes);
  std::string out = dir.Join("out");
  os::UniqueFd from = testsupport::OpenRead(in);
  os::UniqueFd to = testsupport::OpenWrite(out);
  textio::BufferedWriter writer(testsupport::Posix(), to.get());
  writer.Append("head", 4);
  textio::Scratch scratch;
  *status = writer.CopyFrom(from.get(), begin, end, scratch);
  EXPECT_TRUE(writer.Flush());
  EXPECT_EQ(writer.size(), 4 + std::max<int64_t>(end - begin, 0));
  return testsupport::ReadAll(out);
}

TEST(RawText, CopiesEveryByteUnchanged) {
  // Long enough for the kernel's copy, with a line end split by a block
  // boundary and bytes that a text translation would touch.
  std::string big(static_cast<size_t>(2 * kBlock + 17), 'x');
  big[static_cast<size_t>(kBlock - 1)] = '\r';
  big[static_cast<size_t>(kBlock)] = '\n';
  big[100] = '\x1A';
  big.back() = '\x1A';
  struct Case {
    const char* name;
    std::string bytes;
    int64_t begin, end;
  };
  const Case cases[] = {
      {"mixed line ends, CR alone, Ctrl-Z", "a\nb\r\nc\rd\n\x1A", 0, 10},
      {"a range from a line start", "a\nb\nc", 2, 5},
      {"an empty range", "a\n", 1, 1},
      {"a range the kernel copies", big, 3, static_cast<int64_t>(big.size())},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::Status status = os::Failure{0};
    std::string got = Copied(dir, c.bytes, c.begin, c.end, &status);
    EXPECT_TRUE(status.ok()) << status.error();
    std::string want =
        "head" + c.bytes.substr(static_cast<size_t>(c.begin), static_cast<size_t>(c.end - c.begin));
    EXPECT_TRUE(got == want) << got.size() << " bytes, want " << want.size();
  }
}

TEST(RawText, CopyFailsPastTheEndOfTheFile) {
  TempDir dir;
  const std::string big(static_cast<size_t>(kBlock), 'y');
  for (const std::string& bytes : {std::string("abc\n"), big}) {
    os::Status status;
    Copied(dir, bytes, 0, static_cast<int64_t>(bytes.size()) + 10, &status);
    EXPECT_EQ(status, os::Failure{ENODATA}) << bytes.size();
  }
}

TEST(RawText, CopiesBytesToAnOffset) {
  TempDir dir;
  std::string from_bytes(static_cast<size_t>(kBlock + 5), 'n');
  from_bytes[7] = '\r';
  os::UniqueFd from = testsupport::OpenRead(dir.File("from", from_bytes));
  std::string to_path = dir.File("to", std::string(static_cast<size_t>(kBlock + 20), 'o'));
  os::UniqueFd to = testsupport::OpenWrite(to_path, /*truncate=*/false);
  textio::Scratch scratch;
  EXPECT_EQ(
      textio::CopyBytes(testsupport::Posix(), from.get(), 5, kBlock + 5, to.get(), 10, scratch)
          .outcome,
      textio::CopyOutcome::kCopied);
  std::string want(static_cast<size_t>(kBlock + 20), 'o');
  want.replace(10, static_cast<size_t>(kBlock), from_bytes.substr(5, static_cast<size_t>(kBlock)));
  EXPECT_TRUE(testsupport::ReadAll(to_path) == want);
  const textio::CopyResult past_end = textio::CopyBytes(testsupport::Posix(), from.get(), kBlock,
                                                        kBlock + 50, to.get(), 0, scratch);
  EXPECT_EQ(past_end.outcome, textio::CopyOutcome::kReadFailed);
  EXPECT_EQ(past_end.error, ENODATA);
}

// The block-wise fast paths, checked against plain byte-by-byte references
// on files of several blocks: the vector count of line feeds (its groups of
// 64 bytes and its per-lane limit of 255) and the search for the n-th line
// feed that skips whole blocks.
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

TEST(RawText, CountsLineFeedsLikeAByteByByteCount) {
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
    EXPECT_EQ(textio::CountLineFeeds(testsupport::Posix(), fd.get(), r.begin, r.end, scratch),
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

TEST(RawText, FindsTheNthLineFeedInAnyBlockFromEitherEnd) {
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
      EXPECT_EQ(textio::OffsetAfterNthLineFeed(testsupport::Posix(), fd.get(), r.begin, r.end, n,
                                               scratch),
                ReferenceAfterNth(bytes, r.begin, r.end, n));
      EXPECT_EQ(textio::OffsetAfterNthLineFeedFromEnd(testsupport::Posix(), fd.get(), r.begin,
                                                      r.end, n, scratch),
                ReferenceAfterNthFromEnd(bytes, r.begin, r.end, n));
    }
  }
}

TEST(RawText, FindsTheLastLineFeedBehindBlocksWithoutOne) {
  // One LF, then more than two blocks without any.
  std::string bytes = "ab\n" + std::string(static_cast<size_t>(2 * kBlock + 10), 'z');
  const int64_t size = static_cast<int64_t>(bytes.size());
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", bytes));
  textio::Scratch scratch;
  EXPECT_EQ(textio::LastLineFeedBefore(testsupport::Posix(), fd.get(), size, scratch), 2);
  EXPECT_EQ(
      textio::OffsetAfterNthLineFeedFromEnd(testsupport::Posix(), fd.get(), 0, size, 1, scratch),
      3);
  EXPECT_EQ(
      textio::OffsetAfterNthLineFeedFromEnd(testsupport::Posix(), fd.get(), 3, size, 1, scratch),
      3);  // none
  EXPECT_EQ(textio::LastLineFeedBefore(testsupport::Posix(), fd.get(), 2, scratch), std::nullopt);
}

}  // namespace
