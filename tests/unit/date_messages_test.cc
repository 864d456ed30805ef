// The date trimmer's messages (trim/date_messages.h): one table for the
// month message, the rest of a long line read from the log, and the detail
// lines for an undated line and a log without a dated line.
#include "trim/date_messages.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "common/console.h"
#include "date_examples.h"
#include "memory_env.h"
#include "test_support.h"

namespace {

using testsupport::CaptureOutput;
using testsupport::Escaped;

// Captures what the date trimmer's message functions print and compares it byte for byte with the
// German text. The month message is put together from the unreadable text, an optional rest
// supplied by a callback, an optional line feed and this fixed ending. For a long line the text
// comes from dates::ReadDate, which sees only the line's head, and the callback is SayRestOfLine,
// which fetches the remainder through the open log. The other tests check the detail lines printed
// in parentheses.
const std::string kMonthMessageEnd = " ! Konnte Monat nicht entziffern ! Abbruch ...\n";

TEST(SayMonthNotReadable, ShowsTheMonthsTextTheRestAndTheLineFeed) {
  struct Case {
    const char* name;
    std::string text;
    bool shows_line_feed;
    // Where this is nullopt, the test passes an empty std::function, so the message must also work
    // without a callback to call.
    std::optional<std::string> rest;  // what the rest writer writes, if there is one
    std::string message;
  };
  // The last two cases supply the same rest: it is written right after a text that is not empty,
  // ahead of the line feed, and left out after an empty one.
  const Case cases[] = {
      // "Mär", the German abbreviation, in code page 850.
      {"German March with line feed", "M\x84r 94", true, std::nullopt,
       "Fehlerhafte Datumsangabe:M\x84r 94\n" + kMonthMessageEnd},
      {"German March without line feed", "M\x84r 94", false, std::nullopt,
       "Fehlerhafte Datumsangabe:M\x84r 94" + kMonthMessageEnd},
      {"Mrz", "Mrz", true, std::nullopt, "Fehlerhafte Datumsangabe:Mrz\n" + kMonthMessageEnd},
      {"too short", "ja", false, std::nullopt, "Fehlerhafte Datumsangabe:ja" + kMonthMessageEnd},
      {"empty, on the line feed", "", true, std::nullopt,
       "Fehlerhafte Datumsangabe:\n" + kMonthMessageEnd},
      {"empty, at the end of a last line", "", false, std::nullopt,
       "Fehlerhafte Datumsangabe:" + kMonthMessageEnd},
      {"digits", "03.1994", false, std::nullopt,
       "Fehlerhafte Datumsangabe:03.1994" + kMonthMessageEnd},
      {"a blank before the name", " Mar", false, std::nullopt,
       "Fehlerhafte Datumsangabe: Mar" + kMonthMessageEnd},
      {"the head of a long line and its rest", "Xyz head", true, "<rest of the line>",
       "Fehlerhafte Datumsangabe:Xyz head<rest of the line>\n" + kMonthMessageEnd},
      {"an empty text shows no rest", "", true, "<rest of the line>",
       "Fehlerhafte Datumsangabe:\n" + kMonthMessageEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::function<void()> rest;
    if (c.rest) rest = [&] { common::Say(*c.rest); };
    std::string output = CaptureOutput([&] {
      trim::SayMonthNotReadable(dates::UnknownMonth{c.text, c.shows_line_feed}, rest);
    });
    EXPECT_EQ(output, c.message) << Escaped(output);
  }
}

// A month name that is not known, read from a long line of which only the
// head is at hand: the message shows the whole line, read from the log.
TEST(SayRestOfLine, WritesTheLineAfterItsHeadWithoutTheLineEnd) {
  struct Case {
    const char* name;
    std::string log;
    bool has_line_feed;
  };
  // More than 3000 bytes long, so the 64-byte head below holds the date and only the first of the
  // x's; " end" shows whether the rest was read to its last byte.
  const std::string line = "15 M\x84rz 1994 " + std::string(3000, 'x') + " end";
  const Case cases[] = {
      {"a line with CR LF, and another after it", line + "\r\nnext\r\n", true},
      {"a line with LF", line + "\nnext\n", true},
      {"a last line without line feed", line, false},
      {"a last line ending in CR alone", line + "\r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::MemoryEnv env;
    env.tree().AddFile("/log", c.log);
    const int fd = *env.OpenAt(AT_FDCWD, "/log", O_RDONLY, 0);
    textio::ScannedLine scanned;
    scanned.offset = 0;
    // The end is one past the line feed, or the log's size where there is none, so a following
    // line such as "next" stays outside the range.
    scanned.end = static_cast<int64_t>(
        c.log.find('\n') == std::string::npos ? c.log.size() : c.log.find('\n') + 1);
    // A view into c.log, which outlives the scanned line; the unknown month's text is used only
    // while both exist.
    scanned.text = std::string_view(c.log).substr(0, 64);
    scanned.complete = false;
    scanned.has_line_feed = c.has_line_feed;
    // The pattern puts the month at column 3, after "15 ", and its name is one the reader does not
    // know, which yields the unknown_month needed below.
    dates::DateReading reading =
        dates::ReadDate(scanned.text, true, Compile("%d %M %Y"), Reference());
    ASSERT_TRUE(reading.unknown_month.has_value());
    std::string output = CaptureOutput([&] {
      trim::SayMonthNotReadable(*reading.unknown_month,
                                [&] { trim::SayRestOfLine(env, fd, scanned); });
    });
    // The expected text begins at the month's column, 3, and runs to the line's end; the day
    // before it is not shown.
    std::string whole = c.log.substr(3, static_cast<size_t>(scanned.end) - 3);
    if (c.has_line_feed) whole.pop_back();                          // the LF
    // A CR is dropped only ahead of a line feed. In the last case it ends the log alone, counts as
    // text and must appear in the message.
    if (c.has_line_feed && whole.back() == '\r') whole.pop_back();  // a CR before it
    // The line feed before the ending is expected in all four cases, even where the log's last
    // line has none.
    EXPECT_EQ(output, "Fehlerhafte Datumsangabe:" + whole + "\n" + kMonthMessageEnd);
  }
}

TEST(SayUndatedLine, ShowsTheLinesNumberAndItsFirst200Bytes) {
  struct Case {
    const char* name;
    std::string text;
    bool complete;
    std::string shown;
  };
  const std::string long_text(250, 'y');
  // The cut comes after 200 bytes: 200 are shown bare, 250 as the first 200 and " ...". The four
  // bytes of "head" get the dots as well, because complete is false and more of the line exists
  // than is at hand.
  const Case cases[] = {
      {"a short line", "no date here", true, "no date here"},
      {"a line of 200 bytes", long_text.substr(0, 200), true, long_text.substr(0, 200)},
      {"a longer line", long_text, true, long_text.substr(0, 200) + " ..."},
      {"the head of a line", "head", false, "head ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    textio::ScannedLine line;
    line.text = c.text;
    line.complete = c.complete;
    EXPECT_EQ(CaptureOutput([&] { trim::SayUndatedLine(7, line); }),
              "  (Zeile 7 des LogFiles, Datum nicht lesbar: " + c.shown + ")\n");
  }
}

TEST(SayNoDatedLine, SaysWhatADatedLineWouldBeginWith) {
  dates::DateLayout every_line = Compile("%d.%m.%Y");
  // Set after Compile, on the same pattern as the last case, so this flag alone makes the two
  // details differ.
  every_line.DateJedeZeile = true;
  const struct {
    const char* name;
    dates::DateLayout layout;
    // The prefix ends at the pattern's first blank, hence "Datum:" in the second case. In the
    // third the prefix itself holds directives, so the message speaks of the date format instead
    // of quoting it.
    std::string detail;
  } cases[] = {
      {"every line dated", every_line, "keine Zeile des LogFiles hat ein Datum"},
      {"a literal prefix", Compile("Datum: %d.%m.%Y"),
       "keine Zeile des LogFiles beginnt mit \"Datum:\""},
      {"the pattern's shape", Compile("%d.%m.%Y"),
       "keine Zeile des LogFiles beginnt mit einem Datum nach dem Datumsformat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaptureOutput([&] { trim::SayNoDatedLine(c.layout); }), "  (" + c.detail + ")\n");
  }
}

}  // namespace
