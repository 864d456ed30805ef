/*
 * Checks how a configuration file is cut into lines: CR LF becomes a single \n, a last line
 * without a line end comes as it is, and other bytes pass through unchanged. ReadLines calls Next
 * until the status is no longer kLine and returns the lines together with that last status, so the
 * tables can check both the content and how the reading ended. The remaining tests cover lines
 * longer than one piece, calls after the end, and a read that fails.
 */
#include "textio/config_line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace std::string_literals;
using testsupport::TempDir;
using Status = textio::ConfigLineReader::Status;

struct Read {
  std::vector<std::string> lines;
  Status last;
};

Read ReadLines(const std::string& path) {
  os::UniqueFd fd = testsupport::OpenRead(path);
  textio::ConfigLineReader reader(testsupport::Posix(), fd.get());
  Read read;
  // Not empty at the start, so that a Next which appended instead of replacing would show up in
  // the first line.
  std::string line = "left over";
  while ((read.last = reader.Next(&line)) == Status::kLine) read.lines.push_back(line);
  return read;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(ConfigLineReader, TranslatesLineEnds) {
  // Only a CR directly before an LF is dropped, so "a\r\r\n" keeps its first CR. The literals with
  // \x1A are split before the b because b is a hex digit and would become part of the escape. The
  // s suffix keeps the bytes after a NUL, where a conversion from a char pointer would stop.
  const Case cases[] = {
      {"empty file", "", {}},
      {"CR LF, then a last line without line end", "a\r\nb", {"a\n", "b"}},
      {"two CR LF lines", "a\r\nb\r\n", {"a\n", "b\n"}},
      {"bare LF lines read as CR LF lines", "a\nb\n", {"a\n", "b\n"}},
      {"a final Ctrl-Z is an ordinary byte", "a\r\n\x1A", {"a\n", "\x1A"}},
      {"Ctrl-Z at the end of a last line without line end", "a\x1A", {"a\x1A"}},
      {"Ctrl-Z in the middle is a character",
       "a\x1A"
       "b\r\n",
       {"a\x1A"
        "b\n"}},
      {"lone CR inside a line", "a\rb\r\n", {"a\rb\n"}},
      {"lone CR as the last byte", "a\r", {"a\r"}},
      {"lone CR before a final Ctrl-Z", "a\r\x1A", {"a\r\x1A"}},
      {"CR CR LF keeps the first CR", "a\r\r\n", {"a\r\n"}},
      {"empty lines", "\r\n\n", {"\n", "\n"}},
      {"NUL bytes are carried", "a\0b\nc\0"s, {"a\0b\n"s, "c\0"s}},
      {"a comment line and an entry",
       "; remark\r\nlog,no,ByLines,\"\",5\r\n",
       {"; remark\n", "log,no,ByLines,\"\",5\n"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read read = ReadLines(dir.File("cfg", c.bytes));
    EXPECT_EQ(read.lines, c.lines);
    EXPECT_EQ(read.last, Status::kEnd);
  }
}

TEST(ConfigLineReader, ReadsLongLinesWhole) {
  // The reader takes the file in pieces of 64 KiB; lines that cross those
  // boundaries, and line ends split by them, must come whole.
  const size_t kPiece = 64 * 1024;
  std::string entry = "logs/a.log,no,ByLines,\"" + std::string(300, 'p') + "\",5";
  // Preceded by the 3 bytes of "a\r\n", this line begins in the first piece and ends in the
  // fourth, with two whole pieces in between.
  std::string across(3 * kPiece + 7, 'q');
  std::string before_split(kPiece - 1, 'r');  // its CR ends a piece, its LF starts the next
  const Case cases[] = {
      {"an entry line of more than 199 characters",
       entry + "\r\nnext\r\n",
       {entry + "\n", "next\n"}},
      {"a line across several pieces", "a\r\n" + across + "\r\nb", {"a\n", across + "\n", "b"}},
      {"CR LF split between pieces", before_split + "\r\nz\r\n", {before_split + "\n", "z\n"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read read = ReadLines(dir.File("cfg", c.bytes));
    // An ASSERT, because the loop below indexes read.lines by the expected count.
    ASSERT_EQ(read.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // Reports index and lengths only; EXPECT_EQ would print lines of nearly 200000 characters.
      EXPECT_TRUE(read.lines[i] == c.lines[i]) << "line " << i << ": " << read.lines[i].size()
                                               << " bytes, expected " << c.lines[i].size();
    }
    EXPECT_EQ(read.last, Status::kEnd);
  }
}

TEST(ConfigLineReader, KeepsGivingEndAfterTheEnd) {
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenRead(dir.File("cfg", "a\n"));
  textio::ConfigLineReader reader(testsupport::Posix(), fd.get());
  std::string line;
  ASSERT_EQ(reader.Next(&line), Status::kLine);
  EXPECT_EQ(reader.Next(&line), Status::kEnd);
  // The first kEnd comes from reaching the end of the file, this one from asking again.
  EXPECT_EQ(reader.Next(&line), Status::kEnd);
}

TEST(ConfigLineReader, ReportsAReadError) {
  TempDir dir;
  // Reading a directory fails (EISDIR).
  os::UniqueFd fd(testsupport::Posix(),
                  ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  textio::ConfigLineReader reader(testsupport::Posix(), fd.get());
  std::string line;
  // A failed read has a status of its own, so it cannot be mistaken for an empty file; error()
  // then holds the errno.
  EXPECT_EQ(reader.Next(&line), Status::kReadError);
  EXPECT_EQ(reader.error(), EISDIR);
}

}  // namespace
