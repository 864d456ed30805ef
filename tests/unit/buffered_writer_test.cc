/*
 * Drives BufferedWriter mostly against real files: bytes must arrive whole and in order whatever
 * the chunk sizes, a failed write must stay with the writer, and size() must count the output even
 * where nothing is written. Bytes enter by Append or CopyFrom, and Flush has to come before a file
 * is compared, since the tail may still sit in the buffer. The last test has the writer merely
 * list the ranges copied from one file and checks when that list turns into real writes.
 */
#include "textio/buffered_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "textio/block_size.h"
#include "textio/byte_range.h"

namespace {

using testsupport::TempDir;

TEST(BufferedWriter, WritesEverythingInOrderWhateverTheChunkSizes) {
  TempDir dir;
  std::string path = dir.Join("out");
  std::string expected;
  {
    os::UniqueFd fd = testsupport::OpenWrite(path);
    // With 8 bytes of buffer, the chunks of 1 and 3 leave room for 4, so the 8 that follows does
    // not fit beside them; 20 exceeds the whole buffer, and 0 must change nothing.
    textio::BufferedWriter writer(testsupport::Posix(), fd.get(), 8);
    // Chunks smaller than, equal to and larger than the buffer.
    for (size_t size : {1, 3, 8, 2, 20, 7, 0, 9, 5}) {
      // Each size has its own letter, 'd' for 3 and 'u' for 20, so chunks written out of order
      // would show.
      std::string chunk(size, static_cast<char>('a' + size));
      writer.Append(chunk.data(), chunk.size());
      expected += chunk;
    }
    // Checked before Flush: size() counts what was appended, whether or not it has left the
    // buffer.
    EXPECT_EQ(writer.size(), static_cast<int64_t>(expected.size()));
    EXPECT_TRUE(writer.Flush());
    EXPECT_FALSE(writer.failed());
  }
  EXPECT_EQ(testsupport::ReadAll(path), expected);
}

TEST(BufferedWriter, ReportsAFailedWriteAtFlush) {
  // /dev/full refuses every write with "no space left on device".
  os::UniqueFd fd(testsupport::Posix(), ::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) GTEST_SKIP() << "/dev/full is not available";
  // The 16 bytes hold all of "abc", so no write is tried before Flush and the failure can first
  // show there.
  textio::BufferedWriter writer(testsupport::Posix(), fd.get(), 16);
  writer.Append("abc", 3);
  EXPECT_FALSE(writer.failed());  // still in the buffer
  EXPECT_FALSE(writer.Flush());
  EXPECT_TRUE(writer.failed());
  // The failure stays: later output is dropped and Flush keeps failing.
  writer.Append("def", 3);
  EXPECT_FALSE(writer.Flush());
  // 3 + 3: the bytes dropped after the failure are still counted, so size() does not tell how much
  // reached the file.
  EXPECT_EQ(writer.size(), 6);
}

TEST(BufferedWriter, ReportsAFailureOfAChunkLargerThanTheBuffer) {
  os::UniqueFd fd(testsupport::Posix(), ::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) GTEST_SKIP() << "/dev/full is not available";
  // 100 bytes against a buffer of 4: the write happens inside Append, so the failure is known
  // before Flush is called.
  textio::BufferedWriter writer(testsupport::Posix(), fd.get(), 4);
  std::string big(100, 'x');
  writer.Append(big.data(), big.size());  // goes straight to the file
  EXPECT_TRUE(writer.failed());
  EXPECT_FALSE(writer.Flush());
}

TEST(BufferedWriter, WithoutAFileCountsEveryByteAndWritesNone) {
  // Chunks smaller and larger than the buffer, and several buffers' worth:
  // a write to the missing descriptor would fail the writer.
  textio::BufferedWriter writer(testsupport::Posix(), textio::BufferedWriter::kNoFile, 8);
  // Followed after every chunk, not just at the end; the sizes add up to 100.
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
  // The fixed seed gives the same chunks on every run, so a failure can be repeated.
  std::mt19937 random(99);
  {
    os::UniqueFd fd = testsupport::OpenWrite(path);
    textio::BufferedWriter writer(testsupport::Posix(), fd.get());
    // The three blocks on top keep output coming after the step has been passed.
    while (expected.size() < textio::kWriteBackStep + 3 * textio::kBlockSize) {
      // About one chunk in four may reach almost two blocks, the others stay below 300 bytes. A
      // size of 0 can come up too and merely repeats the loop.
      size_t size = random() % 4 == 0 ? random() % (2 * textio::kBlockSize) : random() % 300;
      std::string chunk(size, static_cast<char>('a' + expected.size() % 26));
      writer.Append(chunk.data(), chunk.size());
      expected += chunk;
    }
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(writer.size(), static_cast<int64_t>(expected.size()));
  }
  // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both contents on a
  // mismatch.
  EXPECT_TRUE(testsupport::ReadAll(path) == expected);
}

TEST(BufferedWriter, KeepsEveryByteWhenTheWriteBackWaitsForASize) {
  // The device started only past a size the file reaches in the middle of
  // the output, at its very end, or never; bytes by Append and by CopyFrom.
  const int64_t kTotal = static_cast<int64_t>(2 * textio::kWriteBackStep + 12345);
  // Sizes just below, at and just above the final one would expose an off-by-one at the end of the
  // output.
  const int64_t kPast[] = {kTotal / 2, kTotal - 1, kTotal, kTotal + 1};
  std::string source;
  std::mt19937 random(7);
  // Pseudo-random bytes, so that a range copied from a wrong offset is noticed in the comparison.
  while (static_cast<int64_t>(source.size()) < kTotal) {
    source.push_back(static_cast<char>(random() % 3 == 0 ? '\n' : 'a' + random() % 26));
  }
  TempDir dir;
  os::UniqueFd from = testsupport::OpenRead(dir.File("source", source));
  for (int64_t past : kPast) {
    SCOPED_TRACE(testing::Message() << "write-back past " << past);
    std::string path = dir.Join("out");
    {
      os::UniqueFd fd = testsupport::OpenWrite(path);
      textio::BufferedWriter writer(testsupport::Posix(), fd.get());
      writer.set_write_behind_past(past);
      textio::Scratch scratch;
      // A third of the output goes through Append, so the size kTotal / 2 is passed inside
      // CopyFrom.
      const int64_t half = kTotal / 3;
      writer.Append(source.data(), static_cast<size_t>(half));
      EXPECT_TRUE(writer.CopyFrom(from.get(), half, kTotal, scratch).ok());
      EXPECT_TRUE(writer.Flush());
      EXPECT_EQ(writer.size(), kTotal);
    }
    EXPECT_TRUE(testsupport::ReadAll(path) == source);
  }
}

// With the ranges only listed, the file stays empty while the output is
// ranges of one file, and holds the whole output, in order, from the moment
// it becomes anything else.
TEST(BufferedWriter, ListedRangesAreWrittenWhenTheOutputBecomesAnythingElse) {
  using Writer = textio::BufferedWriter;
  using Ranges = std::vector<textio::ByteRange>;
  // One piece more than the writer lists, which makes the last case overflow the list.
  constexpr size_t kMany = Writer::kMaxCopiedRanges + 1;
  std::string source;
  for (size_t i = 0; i < 2 * kMany; ++i) source.push_back(static_cast<char>('a' + i % 26));
  const std::string other = "OTHER";
  struct Case {
    const char* what;
    // A failed ASSERT inside such a lambda leaves only the lambda; the checks after the call still
    // run.
    std::function<void(Writer&, int source, int other, textio::Scratch&)> write;
    bool listed;       // the file still empty
    std::string file;  // what the file holds
    std::optional<Ranges> ranges;
  };
  // Ranges are half open: 0 to 4 and 4 to 8 touch and become {0, 8}, while 10 lies past 8 and
  // begins a new entry.
  const Case cases[] = {
      {"adjacent ranges joined, a separate one listed",
       [](Writer& w, int from, int, textio::Scratch& s) {
         ASSERT_TRUE(w.CopyFrom(from, 0, 4, s).ok());
         ASSERT_TRUE(w.CopyFrom(from, 4, 8, s).ok());
         ASSERT_TRUE(w.CopyFrom(from, 10, 12, s).ok());
       },
       true, "", Ranges{{0, 8}, {10, 12}}},
      {"bytes of the caller's own",
       [](Writer& w, int from, int, textio::Scratch& s) {
         ASSERT_TRUE(w.CopyFrom(from, 0, 4, s).ok());
         w.Append("XY", 2);
         ASSERT_TRUE(w.CopyFrom(from, 10, 12, s).ok());
       },
       false, source.substr(0, 4) + "XY" + source.substr(10, 2), std::nullopt},
      {"a range of another file",
       [](Writer& w, int from, int second, textio::Scratch& s) {
         ASSERT_TRUE(w.CopyFrom(from, 2, 6, s).ok());
         ASSERT_TRUE(w.CopyFrom(second, 0, 3, s).ok());
       },
       false, source.substr(2, 4) + "OTH", std::nullopt},
      {"more pieces than are listed",
       [](Writer& w, int from, int, textio::Scratch& s) {
         for (size_t i = 0; i < kMany; ++i) {
           // Offsets 0, 2, 4 and so on leave a gap of one byte after each piece, so no two can be
           // joined and all kMany of them count.
           const auto at = static_cast<int64_t>(2 * i);
           ASSERT_TRUE(w.CopyFrom(from, at, at + 1, s).ok());
         }
       },
       false,
       [&] {
         std::string every_other;
         for (size_t i = 0; i < kMany; ++i) every_other += source[2 * i];
         return every_other;
       }(),
       std::nullopt},
  };
  TempDir dir;
  os::UniqueFd from = testsupport::OpenRead(dir.File("source", source));
  os::UniqueFd second = testsupport::OpenRead(dir.File("other", other));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.Join("out");
    {
      os::UniqueFd fd = testsupport::OpenWrite(path);
      Writer writer(testsupport::Posix(), fd.get(), 8, Writer::Copies::kListed);
      textio::Scratch scratch;
      c.write(writer, from.get(), second.get(), scratch);
      // Flush succeeds for a mere listing as well, although the file is empty; file_holds_output()
      // is what tells the two outcomes apart.
      EXPECT_TRUE(writer.Flush());
      EXPECT_EQ(writer.file_holds_output(), !c.listed);
      // Listed ranges count towards the size: 8 + 2 = 10 in the one listed case, where the
      // expected file content is empty and cannot supply the number.
      EXPECT_EQ(writer.size(), static_cast<int64_t>(c.listed ? 10 : c.file.size()));
      // Null means that the output is no longer a plain list of ranges. The ASSERT ends the test
      // on a mismatch, so c.ranges is read below only when it has a value.
      const Ranges* ranges = writer.copied_ranges();
      ASSERT_EQ(ranges != nullptr, c.ranges.has_value());
      if (ranges != nullptr) {
        ASSERT_EQ(ranges->size(), c.ranges->size());
        for (size_t i = 0; i < ranges->size(); ++i) {
          EXPECT_EQ((*ranges)[i].begin, (*c.ranges)[i].begin);
          EXPECT_EQ((*ranges)[i].end, (*c.ranges)[i].end);
        }
      }
    }
    EXPECT_EQ(testsupport::ReadAll(path), c.file);
  }
}

}  // namespace
