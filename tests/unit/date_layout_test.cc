#include "dates/date_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using testsupport::CaptureOutput;
using testsupport::Escaped;

struct Compiled {
  std::string prefix;
  int32_t day, month, year;
  bool num_month, long_year;
};

void ExpectLayout(const DateLayout& layout, const Compiled& want) {
  EXPECT_EQ(layout.DateRecognizeStr, want.prefix) << Escaped(layout.DateRecognizeStr);
  EXPECT_EQ(layout.DayOffset, want.day);
  EXPECT_EQ(layout.MonthOffset, want.month);
  EXPECT_EQ(layout.YearOffset, want.year);
  EXPECT_EQ(layout.NumMonth, want.num_month);
  EXPECT_EQ(layout.LongYear, want.long_year);
}

TEST(ParseDateInfo, CompilesColumnsAndPrefix) {
  struct Case {
    std::string pattern;
    Compiled layout;  // compiled from the start values
  };
  const Case cases[] = {
      {"Datum: %d.%m.%Y", {"Datum:", 7, 10, 13, true, true}},
      {"%d.%m.%Y", {"%d.%m.%Y", 0, 3, 6, true, true}},
      {"%Y-%m-%d", {"%Y-%m-%d", 6, 3, 0, true, true}},
      {"%Yxx-%m-%d", {"%Yxx-%m-%d", 8, 5, 0, true, true}},
      {"%d %M %y", {"%d", 0, 3, 6, false, false}},
      {"%d-%M-%Y", {"%d-%M-%Y", 0, 3, 6, false, true}},
      {"%d%m%y", {"%d%m%y", 0, 2, 4, true, false}},
      {"[%d/%Mxx/%Yxx] ", {"[%d/%Mxx/%Yxx]", 1, 4, 9, false, true}},
      {"Datum: %d.%m.%Y   ", {"Datum:", 7, 10, 13, true, true}},
      // Only the space is a blank; a tab is an ordinary character.
      {"a\tb %d", {"a\tb", 4, 0, -1, false, false}},
      {" %d.%m", {"", 1, 4, -1, true, false}},
      {"", {"", 0, 0, -1, false, false}},
      {"no directives", {"no", 0, 0, -1, false, false}},
      // A directive given twice keeps its last column.
      {"%d %d", {"%d", 3, 0, -1, false, false}},
      {"%m %M", {"%m", 0, 3, -1, false, false}},
      {"%M %m", {"%M", 0, 3, -1, true, false}},
      {"%Y %y", {"%Y", 0, 0, 3, false, false}},
      {"%y %Y", {"%y", 0, 0, 3, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.pattern));
    DateLayout layout;
    std::string output;
    output = CaptureOutput([&] { EXPECT_TRUE(ParseDateInfo(c.pattern, layout)); });
    EXPECT_EQ(output, "");
    ExpectLayout(layout, c.layout);
  }
}

TEST(ParseDateInfo, KeepsDayAndMonthOfEarlierPatternsButNotTheYear) {
  // Each pattern is compiled on the layout the one before left.
  struct Step {
    std::string pattern;
    Compiled layout;
  };
  const Step steps[] = {
      {"Datum: %d.%m.%Y", {"Datum:", 7, 10, 13, true, true}},
      {"x %m", {"x", 7, 2, -1, true, false}},  // day kept at 7, no year
      {"%y", {"%y", 7, 2, 0, true, false}},
      {"", {"", 7, 2, -1, true, false}},
      {"%M", {"%M", 7, 0, -1, false, false}},
      {"abc %d", {"abc", 4, 0, -1, false, false}},
  };
  DateLayout layout;
  layout.DateJedeZeile = true;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.pattern);
    ASSERT_TRUE(ParseDateInfo(step.pattern, layout));
    ExpectLayout(layout, step.layout);
    EXPECT_TRUE(layout.DateJedeZeile);  // not the compile's to change
  }
}

TEST(ParseDateInfo, RefusesUnknownDirectivesAndNamesTheCharacter) {
  struct Case {
    std::string pattern;
    char bad;
  };
  const Case cases[] = {
      {"%", '\0'},
      {"%d.%m.%", '\0'},
      {"%%", '%'},
      {"%%d", '%'},
      {"%D", 'D'},
      {"%x", 'x'},
      {"%d %", '\0'},
      {std::string("%\0", 2), '\0'},
      {"Datum: %d.%Y.%j", 'j'},
      {"%d %M %Y %h", 'h'},
      // %* opens a pattern, with text after it, or it is not allowed.
      {"[%*%d/%Mx/%Yxx", '*'},
      {"%*[%d/%Mx/%*%Yxx", '*'},
      {"Datum: %*%d.%m.%Y", '*'},
      {"%*%d.%m.%Y", '*'},
      {"%*", '*'},
      {"%*%*x%d", '*'},
      {"%*x%", '\0'},   // a good anchor does not excuse what follows it
      {"%*x%%d", '%'},  // the anchor ends at any '%'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.pattern));
    DateLayout layout;
    bool ok = true;
    char bad = '?';
    std::string output = CaptureOutput([&] { ok = ParseDateInfo(c.pattern, layout, &bad); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(bad, c.bad);
    EXPECT_EQ(output, "");  // the caller reports it
  }
}

TEST(ParseDateInfo, AnAnchorCountsTheColumnsOfTheRestFromItself) {
  struct Case {
    std::string pattern;
    std::string anchor;
    Compiled layout;  // compiled from the start values
  };
  const Case cases[] = {
      {"%*[%d/%Mx/%Yxx", "[", {"[%d/%Mx/%Yxx", 1, 4, 8, false, true}},
      {"%*\"time\":\"%Yxx-%m-%d", "\"time\":\"", {"\"time\":\"%Yxx-%m-%d", 16, 13, 8, true, true}},
      // The anchor ends at the next directive, blanks and all; the prefix
      // still ends at the first blank.
      {"%* %Mx %d", " ", {"", 5, 1, -1, false, false}},
      {"%*host: Datum: %d.%m.%Y", "host: Datum: ", {"host:", 13, 16, 19, true, true}},
      {"%*id=", "id=", {"id=", 0, 0, -1, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.pattern));
    DateLayout layout;
    ASSERT_TRUE(ParseDateInfo(c.pattern, layout));
    EXPECT_EQ(layout.Anchor, c.anchor);
    ExpectLayout(layout, c.layout);
  }
  // A pattern without an anchor leaves none from the pattern before.
  DateLayout layout;
  ASSERT_TRUE(ParseDateInfo("%*[%d", layout));
  ASSERT_TRUE(ParseDateInfo("[%d", layout));
  EXPECT_EQ(layout.Anchor, "");
}

TEST(AnchorAt, TheFirstOccurrenceOfTheAnchorOrNone) {
  struct Case {
    const char* pattern;
    std::string text;
    size_t at;
  };
  const Case cases[] = {
      {"%d.%m.%Y", "no anchor: columns count from the start", 0},
      {"%d.%m.%Y", "", 0},
      {"%*[%d/%Mx/%Yxx", "127.0.0.1 - - [17/Dec/2026:06:30:01 +0000] \"GET /[x] HTTP/1.1\"", 14},
      {"%*[%d/%Mx/%Yxx", "2001:db8::7 - alice [17/Dec/2026:06:30:02 +0000]", 20},
      {"%*[%d/%Mx/%Yxx", "[", 0},
      {"%*[%d/%Mx/%Yxx", "no bracket at all", kNoAnchor},
      {"%*[%d/%Mx/%Yxx", "", kNoAnchor},
      {"%*\"time\":\"%Yxx", "{\"level\":\"info\",\"time\":\"2026-12-17T06:30:01Z\"}", 16},
      {"%*\"time\":\"%Yxx", "{\"time\":\"a\",\"time\":\"b\"}", 1},  // the first of two
      {"%*\"time\":\"%Yxx", "{\"time\":", kNoAnchor},               // cut short
      {"%*\"time\":\"%Yxx", "{\"start_time\":\"2026-12-17\"}", kNoAnchor},
      {"%*ab%d", "aab", 1},
      {"%*ab%d", std::string("x\0ab", 4), 2},  // a NUL byte is a byte like any other
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + Escaped(c.text));
    DateLayout layout;
    ASSERT_TRUE(ParseDateInfo(c.pattern, layout));
    EXPECT_EQ(AnchorAt(c.text, layout), c.at);
  }
}

TEST(BeginsDatedBlock, ALiteralPrefixOrTheShapeOfThePattern) {
  struct Case {
    const char* pattern;
    const char* text;
    bool dated;
  };
  const Case cases[] = {
      // A literal prefix: the line begins with it.
      {"Datum: %d.%m.%Y", "Datum: 15.03.1994 x", true},
      {"Datum: %d.%m.%Y", "  Datum: 15.03.1994", false},
      {"Datum: %d.%m.%Y", "datum: 15.03.1994", false},  // the prefix is compared with its case
      {"Datum: %d.%m.%Y", "Datum:", true},
      {"", "anything", true},
      // A prefix with a directive: digits, letters and separators by column.
      {"%Yxx-%m-%d", "2026-12-16 10:00:01,123 ERROR", true},
      {"%Yxx-%m-%d", "2026-12-16", true},
      {"%Yxx-%m-%d", "2026-12-1", false},     // too short for the day
      {"%Yxx-%m-%d", "2026/12/16 x", false},  // another separator
      {"%Yxx-%m-%d", "\tat com.example.Main(Main.java:5)", false},
      {"%Yxx-%m-%d", "2x26-12-16", false},  // a letter in a year column
      {"%Yxx-%m-%d", "20xx-12-16", true},   // the filler columns are not looked at
      {"%Yxx-%m-%d", "2026-1a-16", false},
      {"%d.%m.%Y", "15.03.1994 x", true},
      {"%d.%m.%Y", "15/03/1994 x", false},
      {"%d.%m.%Y", "5.03.1994 x", false},  // a blank day column is no digit
      {"%Mx %d %y", "Mar 15 94", true},
      {"%Mx %d %y", "M4r 15 94", false},  // a digit in a month column
      {"[%d/%Mx/%Yxx:", "[15/Mar/1994:10:00:01]", true},
      {"[%d/%Mx/%Yxx:", "15/Mar/1994", false},
      {"[%d/%Mx/%Yxx:", "[15/Mar/1994 10:00:01]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
    DateLayout layout;
    ASSERT_TRUE(ParseDateInfo(c.pattern, layout));
    EXPECT_EQ(BeginsDatedBlock(c.text, layout), c.dated);
  }
}

}  // namespace
