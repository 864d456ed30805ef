#include "trim/statistics.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using testsupport::CaptureOutput;
using testsupport::Escaped;

TEST(PackRatePercent, RoundsToSinglePrecisionThenTruncates) {
  struct Case {
    int64_t cut, total, percent;
  };
  const Case cases[] = {
      {29, 100, 29},  // 28.999999999999996 in double precision
      {57, 100, 57},  // 56.99999999999999 in double precision
      {2, 3, 66},
      {1, 3, 33},
      {0, 0, 0},
      {0, 5, 0},
      {5, 5, 100},
      {1, 7, 14},
      {1, 1000000000, 0},
      // 99.9999999 rounds to 100 in single precision.
      {999999999, 1000000000, 100},
      {int64_t{1} << 40, int64_t{1} << 41, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cut << "/" << c.total);
    EXPECT_EQ(PackRatePercent(c.cut, c.total), c.percent);
  }
}

TEST(PackRateLines, PrintTheCountsAndTheRateWithTheColonInColumn39) {
  struct Case {
    const char* name;
    void (*print)(int64_t, int64_t);
    int64_t cut, total;
    std::string text;
  };
  const Case cases[] = {
      {"lines", PrintLinePackRate, 29, 100,
       "PackRate (Zeilen von/Zeilen gel\x94scht) : 29/100 (29%)\n\n"},
      {"lines of an empty log", PrintLinePackRate, 0, 0,
       "PackRate (Zeilen von/Zeilen gel\x94scht) : 0/0 (0%)\n\n"},
      {"bytes", PrintBytePackRate, 2, 3,
       "PackRate (Bytes von/Bytes gel\x94scht)   : 2/3 (66%)\n\n"},
      {"bytes beyond 32 bits", PrintBytePackRate, 3000000000, 6000000000,
       "PackRate (Bytes von/Bytes gel\x94scht)   : 3000000000/6000000000 (50%)\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output = CaptureOutput([&] { c.print(c.cut, c.total); });
    EXPECT_EQ(output, c.text) << Escaped(output);
    EXPECT_EQ(output.find(':'), 38u);
  }
}

TEST(PrintDateLine, PrintsDayMonthAndYearWithoutLeadingZeros) {
  struct Case {
    int32_t day, month, year;
    std::string text;
  };
  const Case cases[] = {
      {5, 2, 94, "Start des LogFiles                    : 5.3.94\n"},
      {1, 0, 100, "Start des LogFiles                    : 1.1.100\n"},
      {31, 11, 99, "Start des LogFiles                    : 31.12.99\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Datum date;
    date.tm_mday = c.day;
    date.tm_mon = c.month;
    date.tm_year = c.year;
    std::string output =
        CaptureOutput([&] { PrintDateLine("Start des LogFiles                    ", date); });
    EXPECT_EQ(output, c.text);
    EXPECT_EQ(output.find(':'), 38u);
  }
}

}  // namespace
