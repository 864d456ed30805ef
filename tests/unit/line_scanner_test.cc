#include "textio/line_scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "textio/block_size.h"
#include "textio/raw_text.h"

namespace {

using namespace std::string_literals;
using testsupport::Escaped;
using testsupport::TempDir;
using Status = textio::LineScanner::Status;

struct Line {
  std::string text;
  bool has_line_feed;
  int64_t offset;
  int64_t end;
  bool complete = true;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& line) {
  return os << "{\"" << Escaped(line.text) << "\", lf=" << line.has_line_feed
            << ", offset=" << line.offset << ", end=" << line.end << ", complete=" << line.complete
            << "}";
}

struct Scan {
  std::vector<Line> lines;
  Status last;
  int error = 0;  // after kReadError
};

Scan ScanRange(int fd, int64_t begin, int64_t end, size_t head_limit) {
  Scan scan;
  textio::LineScanner scanner(testsupport::Posix(), fd, begin, end, head_limit);
  textio::ScannedLine line;
  while ((scan.last = scanner.Next(&line)) == Status::kLine) {
    scan.lines.push_back(
        {std::string(line.text), line.has_line_feed, line.offset, line.end, line.complete});
  }
  if (scan.last == Status::kReadError) scan.error = scanner.error();
  return scan;
}

// Scans a whole file the way the trimmers do.
Scan ScanText(const std::string& path, size_t head_limit = 64) {
  os::UniqueFd fd = testsupport::OpenRead(path);
  struct stat st {};
  EXPECT_EQ(::fstat(fd.get(), &st), 0);
  return ScanRange(fd.get(), 0, st.st_size, head_limit);
}

struct ScanCase {
  const char* name;
  std::string bytes;
  std::vector<Line> lines;
};

TEST(LineScanner, TranslatesLineEndsOfSmallFiles) {
  const ScanCase cases[] = {
      {"empty file", "", {}},
      {"CR LF then a last line without line end",
       "a\r\nb",
       {{"a", true, 0, 3}, {"b", false, 3, 4}}},
      {"two CR LF lines", "a\r\nb\r\n", {{"a", true, 0, 3}, {"b", true, 3, 6}}},
      {"bare LF lines", "a\nb\n", {{"a", true, 0, 2}, {"b", true, 2, 4}}},
      {"mixed line ends", "a\nb\r\nc", {{"a", true, 0, 2}, {"b", true, 2, 5}, {"c", false, 5, 6}}},
      {"a final Ctrl-Z is a last line of its own",
       "a\r\n\x1A",
       {{"a", true, 0, 3}, {"\x1A", false, 3, 4}}},
      {"Ctrl-Z in the middle is an ordinary byte",
       "a\x1A"
       "b\r\n",
       {{"a\x1A"
         "b",
         true, 0, 5}}},
      {"Ctrl-Z at the end is an ordinary byte", "a\x1A\x1A", {{"a\x1A\x1A", false, 0, 3}}},
      {"a Ctrl-Z alone is a line", "\x1A", {{"\x1A", false, 0, 1}}},
      {"lone CR inside a line", "a\rb\r\n", {{"a\rb", true, 0, 5}}},
      {"lone CR as the last byte", "a\r", {{"a\r", false, 0, 2}}},
      {"lone CR before a final Ctrl-Z", "a\r\x1A", {{"a\r\x1A", false, 0, 3}}},
      {"only the CR right before the LF belongs to the line end", "a\r\r\n", {{"a\r", true, 0, 4}}},
      {"empty lines", "\r\n\n\r\n", {{"", true, 0, 2}, {"", true, 2, 3}, {"", true, 3, 5}}},
      {"NUL bytes are carried", "a\0b\r\n\0"s, {{"a\0b"s, true, 0, 5}, {"\0"s, false, 5, 6}}},
  };
  TempDir dir;
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scan scan = ScanText(dir.File("log", c.bytes));
    EXPECT_EQ(scan.lines, c.lines);
    EXPECT_EQ(scan.last, Status::kEnd);
  }
}

TEST(LineScanner, KeepsGivingEndAfterTheEnd) {
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", "a\r\n"));
  textio::LineScanner scanner(testsupport::Posix(), fd.get(), 0, 3, 16);
  textio::ScannedLine line;
  ASSERT_EQ(scanner.Next(&line), Status::kLine);
  EXPECT_EQ(scanner.Next(&line), Status::kEnd);
  EXPECT_EQ(scanner.Next(&line), Status::kEnd);
}

TEST(LineScanner, ScansOnlyTheGivenRange) {
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", "a\r\nbc\r\nd\r\n"));
  // From a line start to the end of a later line.
  Scan scan = ScanRange(fd.get(), 3, 7, 16);
  EXPECT_EQ(scan.lines, (std::vector<Line>{{"bc", true, 3, 7}}));
  EXPECT_EQ(scan.last, Status::kEnd);
  // An end inside a line cuts it there, without a line end.
  scan = ScanRange(fd.get(), 0, 5, 16);
  EXPECT_EQ(scan.lines, (std::vector<Line>{{"a", true, 0, 3}, {"bc", false, 3, 5}}));
  // An empty range has no lines.
  scan = ScanRange(fd.get(), 7, 7, 16);
  EXPECT_TRUE(scan.lines.empty());
  EXPECT_EQ(scan.last, Status::kEnd);
}

TEST(LineScanner, ReportsAFileShorterThanTheRangeAsAReadError) {
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", "abc"));
  Scan scan = ScanRange(fd.get(), 0, 10, 16);
  EXPECT_TRUE(scan.lines.empty());
  EXPECT_EQ(scan.last, Status::kReadError);
  EXPECT_EQ(scan.error, ENODATA);
}

TEST(LineScanner, ReportsAFailingReadAsAReadError) {
  TempDir dir;
  // A descriptor open for writing only cannot be read.
  os::UniqueFd fd = testsupport::OpenWrite(dir.Join("log"));
  ASSERT_EQ(::write(fd.get(), "a\r\n", 3), 3);
  Scan scan = ScanRange(fd.get(), 0, 3, 16);
  EXPECT_TRUE(scan.lines.empty());
  EXPECT_EQ(scan.last, Status::kReadError);
  EXPECT_EQ(scan.error, EBADF);
}

// Short lines of 100 characters and CR LF, with the first line sized so that
// the line end of interest falls on the boundary of the scanner's blocks.
std::string LinesAround(int64_t cr_at, size_t count, std::vector<std::string>* texts) {
  std::string bytes;
  std::string first(static_cast<size_t>(cr_at % 102), 'f');
  bytes += first + "\r\n";
  texts->push_back(first);
  for (size_t i = 0; i < count; ++i) {
    std::string text(100, static_cast<char>('a' + i % 26));
    bytes += text + "\r\n";
    texts->push_back(text);
  }
  return bytes;
}

TEST(LineScanner, JoinsALineEndThatStraddlesTheBlockBoundary) {
  const int64_t kBlock = static_cast<int64_t>(textio::kBlockSize);
  struct Case {
    const char* name;
    int64_t cr_at;  // where the CR of some line end stands
  };
  const Case cases[] = {
      {"CR last byte of the block, LF first of the next", kBlock - 1},
      {"whole CR LF at the end of the block", kBlock - 2},
      {"whole CR LF at the start of the next block", kBlock},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The CRs stand at the first line's length plus multiples of 102.
    std::vector<std::string> texts;
    std::string bytes = LinesAround(c.cr_at, 10300, &texts);
    ASSERT_GT(static_cast<int64_t>(bytes.size()), kBlock + 200);
    ASSERT_EQ(bytes[static_cast<size_t>(c.cr_at)], '\r');
    ASSERT_EQ(bytes[static_cast<size_t>(c.cr_at + 1)], '\n');
    Scan scan = ScanText(dir.File("log", bytes));
    ASSERT_EQ(scan.last, Status::kEnd);
    ASSERT_EQ(scan.lines.size(), texts.size());
    int64_t offset = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      const Line& line = scan.lines[i];
      ASSERT_EQ(line.text, texts[i]) << "line " << i;
      ASSERT_TRUE(line.has_line_feed && line.complete) << "line " << i;
      ASSERT_EQ(line.offset, offset) << "line " << i;
      offset += static_cast<int64_t>(texts[i].size()) + 2;
      ASSERT_EQ(line.end, offset) << "line " << i;
    }
  }
}

TEST(LineScanner, GivesTheHeadOfALineLongerThanItsBuffer) {
  const int64_t kBlock = static_cast<int64_t>(textio::kBlockSize);
  const size_t kLong = 2 * textio::kBlockSize + 1000;  // takes several reads
  std::string long_text;
  long_text.reserve(kLong);
  for (size_t i = 0; i < kLong; ++i) long_text.push_back(static_cast<char>('0' + i % 10));
  const int64_t long_size = static_cast<int64_t>(kLong);
  const std::string just_short = long_text.substr(0, textio::kBlockSize - 1);

  // `text` is the whole text of the line; `head_only` says that the line is
  // too long for the scanner's buffer, so that only its head may be given.
  struct Expected {
    std::string text;
    bool has_line_feed;
    int64_t offset;
    int64_t end;
    bool head_only;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Expected> lines;
  };
  const Case cases[] = {
      {"long first line, then a short one",
       long_text + "\r\nnext\r\n",
       {{long_text, true, 0, long_size + 2, true},
        {"next", true, long_size + 2, long_size + 8, false}}},
      {"short line, then a long last line without line end",
       "x\r\n" + long_text,
       {{"x", true, 0, 3, false}, {long_text, false, 3, 3 + long_size, true}}},
      {"long line with a final Ctrl-Z",
       long_text + "\x1A",
       {{long_text + "\x1A", false, 0, long_size + 1, true}}},
      {"line whose CR ends one block and whose LF starts the next",
       just_short + "\r\nz\n",
       {{just_short, true, 0, kBlock + 1, false}, {"z", true, kBlock + 1, kBlock + 3, false}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scan scan = ScanText(dir.File("log", c.bytes), 16);
    EXPECT_EQ(scan.last, Status::kEnd);
    ASSERT_EQ(scan.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const Line& got = scan.lines[i];
      const Expected& want = c.lines[i];
      EXPECT_EQ(got.has_line_feed, want.has_line_feed) << "line " << i;
      EXPECT_EQ(got.offset, want.offset) << "line " << i;
      EXPECT_EQ(got.end, want.end) << "line " << i;
      if (want.head_only) {
        EXPECT_FALSE(got.complete) << "line " << i;
      }
      if (got.complete) {
        EXPECT_EQ(got.text, want.text) << "line " << i;
      } else {
        // At least the head limit, and nothing but the line's first bytes.
        EXPECT_GE(got.text.size(), 16u) << "line " << i;
        EXPECT_EQ(got.text, want.text.substr(0, got.text.size())) << "line " << i;
      }
    }
  }
}

TEST(LineScanner, HoldsTheWholeHeadThatTheCallerNeeds) {
  // A head limit beyond the usual buffer: a line no longer than the limit
  // comes whole, and a longer one gives at least the limit.
  const size_t kHead = textio::kBlockSize + 100;
  std::string shorter(kHead - 50, 's');
  std::string longer(kHead + 100, 'l');
  shorter.back() = 'S';
  longer[kHead - 1] = 'L';
  TempDir dir;
  Scan scan = ScanText(dir.File("log", shorter + "\r\n" + longer + "\r\nend\r\n"), kHead);
  ASSERT_EQ(scan.lines.size(), 3u);
  const Line& first = scan.lines[0];
  EXPECT_TRUE(first.complete);
  EXPECT_TRUE(first.text == shorter) << first.text.size() << " bytes";
  const Line& second = scan.lines[1];
  EXPECT_GE(second.text.size(), kHead);
  EXPECT_TRUE(second.text == longer.substr(0, second.text.size()));
  EXPECT_EQ(second.end, static_cast<int64_t>(shorter.size() + longer.size()) + 4);
  EXPECT_EQ(scan.lines[2].text, "end");
}

// The scanner's reads, which keep their target address aligned by moving an
// unfinished line to a padded place, against a plain reference.
struct RefLine {
  int64_t offset;
  int64_t end;
  std::string text;  // without the line end
  bool has_line_feed;
};

std::vector<RefLine> FileLines(const std::string& bytes) {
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

TEST(LineScanner, GivesEveryLineWhateverItsLengthAgainstTheReads) {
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
  const std::vector<RefLine> want = FileLines(bytes);

  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", bytes));
  textio::LineScanner scanner(testsupport::Posix(), fd.get(), 0, static_cast<int64_t>(bytes.size()),
                              kHead);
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

// The lines of bytes[begin, end) as the scanner must give them, whole.
std::vector<Line> ReferenceLines(const std::string& bytes, int64_t begin, int64_t end) {
  std::vector<Line> lines;
  int64_t start = begin;
  for (int64_t i = begin; i < end; ++i) {
    if (bytes[static_cast<size_t>(i)] != '\n') continue;
    std::string text = bytes.substr(static_cast<size_t>(start), static_cast<size_t>(i - start));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines.push_back({text, true, start, i + 1});
    start = i + 1;
  }
  if (start < end) {
    lines.push_back({bytes.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)),
                     false, start, end});
  }
  return lines;
}

TEST(LineScanner, FindsLineFeedsAtEveryPlaceOfItsVectorChunks) {
  // The scanner looks for LFs 64 bytes at a time. Line feeds at each byte
  // of the first chunks, in runs, and none; the range starting at various
  // offsets, so that the chunks fall differently on the file, and ending
  // inside a chunk whose later bytes (outside the range) hold LFs.
  std::vector<std::pair<std::string, std::string>> texts;
  for (size_t lf = 0; lf < 200; ++lf) {
    std::string bytes(200, 'x');
    bytes[lf] = '\n';
    texts.emplace_back("one LF at " + std::to_string(lf), bytes);
  }
  texts.emplace_back("only LFs", std::string(200, '\n'));
  texts.emplace_back("every other byte an LF", [] {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += "y\n";
    return bytes;
  }());
  texts.emplace_back("CR LF across the chunks", [] {
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes += std::string(static_cast<size_t>(i % 7), 'z') + "\r\n";
    return bytes;
  }());
  texts.emplace_back("no LF", std::string(200, 'x'));
  // The body stands at [70, 70 + its size), between LFs.
  const int64_t kBegins[] = {69, 70, 71, 70 + 63, 70 + 64, 70 + 65};
  TempDir dir;
  for (const auto& [name, body] : texts) {
    const std::string bytes = std::string(70, '\n') + body + std::string(70, '\n');
    const int64_t body_end = 70 + static_cast<int64_t>(body.size());
    os::UniqueFd fd = testsupport::OpenRead(dir.File("log", bytes));
    for (int64_t begin : kBegins) {
      for (int64_t end : {body_end, body_end + 1, begin + 1, begin + 64, begin + 100}) {
        SCOPED_TRACE(testing::Message() << name << ", [" << begin << ", " << end << ")");
        Scan scan = ScanRange(fd.get(), begin, end, 16);
        EXPECT_EQ(scan.last, Status::kEnd);
        EXPECT_EQ(scan.lines, ReferenceLines(bytes, begin, end));
      }
    }
  }
}

TEST(LineScanner, SeesNoLineFeedPastTheRangeInABufferReadBefore) {
  // Lines of two bytes over several reads: the buffer holds LFs everywhere
  // from the reads before when the last, short read ends inside a chunk.
  std::string bytes;
  while (bytes.size() < 3 * textio::kBlockSize) bytes += "a\n";
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", bytes));
  const int64_t size = static_cast<int64_t>(bytes.size());
  struct Case {
    const char* name;
    int64_t begin, end;
  };
  const Case cases[] = {
      {"ends inside a line", 0, size - 1},
      {"ends after a line feed", 0, size - 64},
      {"ends inside a line, begins inside one", 1, size - 99},
      {"ends at the first byte of a block", 0, 2 * static_cast<int64_t>(textio::kBlockSize) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scan scan = ScanRange(fd.get(), c.begin, c.end, 16);
    EXPECT_EQ(scan.last, Status::kEnd);
    EXPECT_EQ(scan.lines, ReferenceLines(bytes, c.begin, c.end));
  }
}

TEST(LineScanner, PassesOverLinesThatBeginWithTheGivenBytes) {
  // After the first line, the lines that begin with "AB" are passed; the
  // next line is the first one that does not, or that is not whole.
  struct Case {
    const char* name;
    std::string bytes;
    int64_t passed;
    Line next;  // what Next() gives after the pass
  };
  const Case cases[] = {
      {"up to a line that differs", "x\nAB1\nAB2\r\nAC\nAB3\n", 2, {"AC", true, 11, 14}},
      {"a line of the bytes alone, with CR LF", "x\nAB\r\nAB\nA\n", 2, {"A", true, 9, 11}},
      {"up to a line shorter than the bytes", "x\nAB1\nA\nAB\n", 1, {"A", true, 6, 8}},
      {"up to a blank line", "x\nAB1\n\nAB2\n", 1, {"", true, 6, 7}},
      {"not the last line without LF", "x\nAB1\nAB2", 1, {"AB2", false, 6, 9}},
      {"none", "x\nBA\nAB\n", 0, {"BA", true, 2, 5}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::UniqueFd fd = testsupport::OpenRead(dir.File("log", c.bytes));
    textio::LineScanner scanner(testsupport::Posix(), fd.get(), 0,
                                static_cast<int64_t>(c.bytes.size()), 16);
    textio::ScannedLine line;
    ASSERT_EQ(scanner.Next(&line), Status::kLine);
    EXPECT_EQ(scanner.PassLinesStartingWith("AB", 2), c.passed);
    ASSERT_EQ(scanner.Next(&line), Status::kLine);
    EXPECT_EQ(
        (Line{std::string(line.text), line.has_line_feed, line.offset, line.end, line.complete}),
        c.next);
  }
}

TEST(LineScanner, PassesOverLinesAcrossItsReads) {
  // Lines of the same date over several reads, with a line of another date
  // now and then: passing stops where a line is not whole in the buffer,
  // and passes and lines together are every line, in order.
  std::string bytes;
  std::vector<int64_t> other;  // offsets of the lines of another date
  for (int i = 0; bytes.size() < 3 * textio::kBlockSize; ++i) {
    if (i % 1000 == 999) other.push_back(static_cast<int64_t>(bytes.size()));
    bytes += (i % 1000 == 999 ? "2026-12-15" : "2026-12-16") + std::string(" entry ") +
             std::string(static_cast<size_t>(i % 150), 'x') + (i % 2 ? "\r\n" : "\n");
  }
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("log", bytes));
  const std::vector<Line> want = ReferenceLines(bytes, 0, static_cast<int64_t>(bytes.size()));
  textio::LineScanner scanner(testsupport::Posix(), fd.get(), 0, static_cast<int64_t>(bytes.size()),
                              16);
  textio::ScannedLine line;
  size_t at = 0;  // index of the next line in `want`
  std::vector<int64_t> seen_other;
  Status status;
  while ((status = scanner.Next(&line)) == Status::kLine) {
    ASSERT_LT(at, want.size());
    ASSERT_EQ(line.offset, want[at].offset);
    ASSERT_EQ(line.text, want[at].text);
    if (line.text.substr(0, 10) == "2026-12-15") seen_other.push_back(line.offset);
    ++at;
    at += static_cast<size_t>(scanner.PassLinesStartingWith("2026-12-16", 10));
  }
  EXPECT_EQ(status, Status::kEnd);
  EXPECT_EQ(at, want.size());
  EXPECT_EQ(seen_other, other);  // no line of another date was passed
}

}  // namespace
