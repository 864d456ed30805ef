// The new content of a log under rewrite (rewrite/new_content.h): where its
// bytes are, piece by piece, and the copies that take them into the work
// file, on the in-memory Env.
#include "rewrite/new_content.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "memory_env.h"
#include "platform/env.h"
#include "platform/status.h"
#include "platform/unique_fd.h"
#include "textio/byte_range.h"
#include "textio/raw_text.h"

namespace {

using rewrite::NewContent;
using testenv::MemoryEnv;
using testenv::View;
using Ranges = std::vector<textio::ByteRange>;
// A piece as ForEachPiece gives it: the file, its offset there, the count,
// where it goes in the new content.
using Piece = std::tuple<int, int64_t, int64_t, int64_t>;

// Plain numbers that are never opened: ForEachPiece hands them to its callback and does no reading
// itself, so the tests need no files behind them.
constexpr int kLog = 3;
constexpr int kWork = 4;

std::vector<Piece> Pieces(const NewContent& content, int64_t from, int64_t to) {
  std::vector<Piece> pieces;
  // The callback only records, and its success status keeps the walk going to the end of the
  // range.
  os::Status done =
      content.ForEachPiece(from, to, [&](int fd, int64_t offset, int64_t count, int64_t at) {
        pieces.emplace_back(fd, offset, count, at);
        return os::Status();
      });
  EXPECT_TRUE(done.ok());
  return pieces;
}

TEST(NewContent, GivesThePiecesOfARangeOfItsBytes) {
  MemoryEnv env;
  // 10 bytes: the log's [100, 104), [200, 203), [300, 303).
  const NewContent listed(env, kLog, kWork, 10, false, Ranges{{100, 104}, {200, 203}, {300, 303}});
  // Same size and ranges as `listed`, but flagged as already in the work file, so offsets there
  // equal offsets in the new content and the ranges no longer split it.
  const NewContent written(env, kLog, kWork, 10, true, Ranges{{100, 104}, {200, 203}, {300, 303}});
  struct Case {
    const char* what;
    const NewContent& content;
    int64_t from;
    int64_t to;
    std::vector<Piece> pieces;
  };
  // The three ranges fill [0, 4), [4, 7) and [7, 10) of the new content. Asking for [3, 6) thus
  // takes one byte at 103, the last of the first range, and two from 200, which go to 3 and 4.
  const Case cases[] = {
      {"all of it, from the log",
       listed,
       0,
       10,
       {{kLog, 100, 4, 0}, {kLog, 200, 3, 4}, {kLog, 300, 3, 7}}},
      {"within one range", listed, 1, 3, {{kLog, 101, 2, 1}}},
      {"across a range's end", listed, 3, 6, {{kLog, 103, 1, 3}, {kLog, 200, 2, 4}}},
      {"the last block", listed, 8, 10, {{kLog, 301, 2, 8}}},
      {"nothing", listed, 5, 5, {}},
      {"all of it, from the work file", written, 0, 10, {{kWork, 0, 10, 0}}},
      {"a part, from the work file", written, 4, 7, {{kWork, 4, 3, 4}}},
      {"nothing, from the work file", written, 7, 7, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Pieces(c.content, c.from, c.to), c.pieces);
  }
}

TEST(NewContent, StopsAtTheFirstFailure) {
  MemoryEnv env;
  const NewContent listed(env, kLog, kWork, 10, false, Ranges{{100, 104}, {200, 203}, {300, 303}});
  int calls = 0;
  // Three pieces are due and the second one fails; a count of 2 shows that the third is not tried
  // and that the errno comes back unchanged.
  os::Status done = listed.ForEachPiece(0, 10, [&](int, int64_t, int64_t, int64_t) {
    ++calls;
    return calls == 2 ? os::Status(os::Failure{EIO}) : os::Status();
  });
  EXPECT_EQ(done.error(), EIO);
  EXPECT_EQ(calls, 2);
}

// A log and a work file on the in-memory Env.
struct Files {
  // The work file is created even when empty, so that a test can open it without O_CREAT.
  explicit Files(const std::string& log, const std::string& work = "") {
    env.tree().AddDirectory("/logs");
    env.tree().AddFile("/logs/app.log", log);
    env.tree().AddFile("/logs/work", work);
  }
  // Looks at what is written now, synced or not, so the tests need no sync before comparing.
  std::optional<std::string> Work() const { return env.Picture(View::kNow).File("/logs/work"); }

  MemoryEnv env;
};

TEST(NewContent, CopiesItsRangesAndAppendedLinesIntoTheWorkFile) {
  // Offsets to read the ranges by: the digits are at 0 to 9, `a` to `f` at 10 to 15 and `WXYZ` at
  // 16 to 19.
  Files files("0123456789abcdefWXYZ");
  os::UniqueFd log(files.env, *files.env.OpenAt(AT_FDCWD, "/logs/app.log", O_RDONLY, 0));
  os::UniqueFd work(files.env, *files.env.OpenAt(AT_FDCWD, "/logs/work", O_RDWR, 0));
  textio::Scratch scratch;
  // The log's "234" and "89", read up to 16; "WXYZ" appended since.
  NewContent content(files.env, log.get(), work.get(), 5, false, Ranges{{2, 5}, {8, 10}});
  // Adds four bytes to the five listed. The log's [10, 16) was read but not kept, so the new range
  // stays separate from {8, 10}.
  ASSERT_TRUE(content.Extend(16, 20, scratch).ok());
  EXPECT_EQ(content.size(), 9);
  EXPECT_EQ(content.ranges(), (Ranges{{2, 5}, {8, 10}, {16, 20}}));
  EXPECT_EQ(files.Work(), "") << "only listed: the work file is not written";
  EXPECT_EQ(content.FillWorkFile(scratch).outcome, textio::CopyOutcome::kCopied);
  EXPECT_TRUE(content.in_work_file());
  EXPECT_EQ(files.Work(), "23489WXYZ");
  // Held by the work file now: joined there, and pieces come from there.
  ASSERT_TRUE(content.Extend(20, 20, scratch).ok());
  // Adds `0` and `ab` after the nine bytes held, making twelve. Both lie earlier in the log than
  // `WXYZ`, so the new content follows the order of the calls, not that of the log.
  ASSERT_TRUE(content.AppendFromLog({{0, 1}, {10, 12}}, scratch).ok());
  EXPECT_EQ(content.size(), 12);
  EXPECT_EQ(files.Work(), "23489WXYZ0ab");
  // One piece in spite of the several log ranges behind it, since the work file holds them end to
  // end.
  EXPECT_EQ(Pieces(content, 0, 12), (std::vector<Piece>{{work.get(), 0, 12, 0}}));
  // A repeated fill reports success and must leave the joined bytes as they are.
  EXPECT_EQ(content.FillWorkFile(scratch).outcome, textio::CopyOutcome::kCopied);
  EXPECT_EQ(files.Work(), "23489WXYZ0ab") << "filled once";
}

TEST(NewContent, JoinsAppendedLinesToTheWorkFileThatHoldsIt) {
  Files files("0123456789WXYZ", "6789");
  os::UniqueFd log(files.env, *files.env.OpenAt(AT_FDCWD, "/logs/app.log", O_RDONLY, 0));
  os::UniqueFd work(files.env, *files.env.OpenAt(AT_FDCWD, "/logs/work", O_RDWR, 0));
  textio::Scratch scratch;
  // The size has to agree with what the work file holds, here the log's [6, 10), because appended
  // lines go in at that offset.
  NewContent known(files.env, log.get(), work.get(), 4, true, Ranges{{6, 10}});
  ASSERT_TRUE(known.Extend(10, 14, scratch).ok());
  EXPECT_EQ(files.Work(), "6789WXYZ");
  EXPECT_EQ(known.ranges(), (Ranges{{6, 14}})) << "adjacent ranges joined";
  // Starts from the eight bytes the first object left in the work file, this time without knowing
  // which log ranges they came from.
  NewContent unknown(files.env, log.get(), work.get(), 8, true, std::nullopt);
  ASSERT_TRUE(unknown.Extend(12, 14, scratch).ok());
  EXPECT_EQ(unknown.size(), 10);
  // Extending must not start a list here: one holding just {12, 14} would account for two of the
  // ten bytes.
  EXPECT_EQ(unknown.ranges(), std::nullopt);
  EXPECT_EQ(files.Work(), "6789WXYZYZ");
}

}  // namespace
