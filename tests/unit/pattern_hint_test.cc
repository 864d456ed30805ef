/*
 * Checks that PatternThatReads suggests the pattern with %Yxx for %Y when the wider pattern reads
 * a line that the given one does not, and suggests nothing otherwise.
 */
#include "dates/pattern_hint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dates/date_layout.h"

namespace {

TEST(PatternThatReads, WidensAYearUnderPercentYOnlyWhereThatReadsTheLine) {
  struct Case {
    const char* pattern;
    const char* line;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"%Y-%m-%d", "2010-05-01 10:00:01 start", "%Yxx-%m-%d"},
      {"Datum: %Y/%m/%d", "Datum: 2010/05/01", "Datum: %Yxx/%m/%d"},
      {"%Yxx-%m-%d", "2010-13-01", std::nullopt},  // the filler is there already
      {"%Y-%m-%d", "2010-13-01", std::nullopt},    // month 13: the wider pattern fails too
      {"%Y-%m-%d", "10-05-01", std::nullopt},      // no four-digit year
      {"%Y %M %d", "2010 Mai 01", "%Yxx %M %d"},
      {"%y-%m-%d", "2010-05-01", std::nullopt},  // no %Y
  };
  // A fixed day, 15 March 2026, so that the result does not hang on the clock.
  const Datum today{15, 3, 2026};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.line);
    DateLayout layout;
    // The layout is parsed anew for each case, so nothing carries over from the pattern before.
    ASSERT_TRUE(ParseDateInfo(c.pattern, layout));
    layout.DateJedeZeile = true;
    EXPECT_EQ(PatternThatReads(c.line, true, layout, today), c.hint);
  }
}

}  // namespace
