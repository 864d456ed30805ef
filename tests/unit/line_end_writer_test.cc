#include "textio/line_end_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "textio/buffered_writer.h"

namespace {

using namespace std::string_literals;
using testsupport::Escaped;
using testsupport::TempDir;

// Writes the chunks one after the other through a LineEndWriter and gives
// the bytes that reached the file.
std::string WriteChunks(const TempDir& dir, const std::vector<std::string>& chunks, size_t capacity,
                        char previous = '\n') {
  std::string path = dir.Join("out");
  {
    os::UniqueFd fd = testsupport::OpenWrite(path);
    textio::BufferedWriter buffer(fd.get(), capacity);
    textio::LineEndWriter writer(buffer);
    writer.SetPrevious(previous);
    for (const std::string& chunk : chunks) writer.Write(chunk.data(), chunk.size());
    EXPECT_TRUE(buffer.Flush());
  }
  return testsupport::ReadAll(path);
}

struct Case {
  const char* name;
  std::vector<std::string> chunks;
  std::string bytes;
};

TEST(LineEndWriter, EndsEveryLineInCrLf) {
  const Case cases[] = {
      {"a text with LF", {"x\n"}, "x\r\n"},
      {"an empty text writes nothing", {""}, ""},
      {"CR LF stays CR LF", {"a\r\nb\n"}, "a\r\nb\r\n"},
      {"a line at the very start", {"\n"}, "\r\n"},
      {"empty lines", {"\n\n"}, "\r\n\r\n"},
      {"lone CR stays", {"a\rb"}, "a\rb"},
      {"CR CR LF", {"a\r\r\n"}, "a\r\r\n"},
      {"no line end is added", {"last"}, "last"},
      {"Ctrl-Z and NUL pass", {"a\x1A\0b\n"s}, "a\x1A\0b\r\n"s},
      {"CR at the end of one chunk, LF at the start of the next", {"a\r", "\nb\n"}, "a\r\nb\r\n"},
      {"LF at the start of a chunk after a plain byte", {"a", "\n"}, "a\r\n"},
      {"an empty chunk between CR and LF", {"a\r", "", "\n"}, "a\r\n"},
      {"LF alone after a lone CR chunk", {"\r", "\n"}, "\r\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Once with a buffer far larger than the output, once with one so small
    // that the output crosses its boundaries everywhere.
    for (size_t capacity : {size_t{4096}, size_t{3}}) {
      SCOPED_TRACE(capacity);
      std::string got = WriteChunks(dir, c.chunks, capacity);
      EXPECT_EQ(got, c.bytes) << Escaped(got);
    }
  }
}

TEST(LineEndWriter, TakesTheByteBeforeTheFirstChunkFromSetPrevious) {
  TempDir dir;
  // After a CR written earlier, a leading LF completes that line end.
  EXPECT_EQ(WriteChunks(dir, {"\nx"}, 64, '\r'), "\nx");
  // After any other byte it gets its own CR.
  EXPECT_EQ(WriteChunks(dir, {"\nx"}, 64, 'y'), "\r\nx");
}

TEST(LineEndWriter, RemembersTheLastByteWritten) {
  TempDir dir;
  os::UniqueFd fd = testsupport::OpenWrite(dir.Join("out"));
  textio::BufferedWriter buffer(fd.get());
  textio::LineEndWriter writer(buffer);
  EXPECT_EQ(writer.previous(), '\n');
  writer.Write("ab\r", 3);
  EXPECT_EQ(writer.previous(), '\r');
  writer.Write("", 0);
  EXPECT_EQ(writer.previous(), '\r');
  writer.Write("\n", 1);
  EXPECT_EQ(writer.previous(), '\n');
  EXPECT_TRUE(buffer.Flush());
  EXPECT_EQ(testsupport::ReadAll(dir.Join("out")), "ab\r\n");
}

}  // namespace
