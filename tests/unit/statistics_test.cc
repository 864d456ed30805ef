/*
 * Checks the figures and lines that a trim prints: the percentage cut, the line and byte rates,
 * and the dates. Each test walks a table of inputs and compares the returned number or the
 * captured output exactly. The printed lines must also have their colon after 38 characters, so
 * that labels of different lengths line up.
 */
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
  // The rate in percent is narrowed to single precision before its fraction is dropped:
  // 28.999999999999996 becomes 29, while 2/3 stays near 66.67 and gives 66. A total of 0 gives 0
  // instead of a division by zero.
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
    EXPECT_EQ(trim::PackRatePercent(c.cut, c.total), c.percent);
  }
}

// The UTF-8 characters of `text` before the first `c`.
size_t CharactersBefore(const std::string& text, char c) {
  size_t count = 0;
  for (size_t i = 0; i < text.find(c); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are passed over, so ö, two bytes long,
    // counts once: the label before the colon takes 39 bytes but 38 characters.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

TEST(PackRateLines, PrintTheCountsAndTheRateWithTheColonInColumn39) {
  struct Case {
    const char* name;
    void (*print)(int64_t, int64_t);
    int64_t cut, total;
    std::string text;
  };
  const Case cases[] = {
      {"lines", trim::PrintLinePackRate, 29, 100,
       "PackRate (Zeilen von/Zeilen gelöscht) : 29/100 (29%)\n\n"},
      {"lines of an empty log", trim::PrintLinePackRate, 0, 0,
       "PackRate (Zeilen von/Zeilen gelöscht) : 0/0 (0%)\n\n"},
      {"bytes", trim::PrintBytePackRate, 2, 3,
       "PackRate (Bytes von/Bytes gelöscht)   : 2/3 (66%)\n\n"},
      {"bytes beyond 32 bits", trim::PrintBytePackRate, 3000000000, 6000000000,
       "PackRate (Bytes von/Bytes gelöscht)   : 3000000000/6000000000 (50%)\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output = CaptureOutput([&] { c.print(c.cut, c.total); });
    EXPECT_EQ(output, c.text) << Escaped(output);
    EXPECT_EQ(CharactersBefore(output, ':'), 38u);
  }
}

TEST(PrintDateLine, PrintsDayAndMonthWithoutLeadingZerosAndTheYearAsTwoDigits) {
  struct Case {
    dates::Datum date;
    std::string text;
  };
  // The year is reduced to two digits without a sign: 1994 gives 94, 2000 gives 00, and -1994
  // gives 06, because it lies 6 above -2000.
  const Case cases[] = {
      {{5, 3, 1994}, "Start des LogFiles                    : 5.3.94\n"},
      {{1, 1, 2000}, "Start des LogFiles                    : 1.1.00\n"},
      {{26, 11, 2026}, "Start des LogFiles                    : 26.11.26\n"},
      {{31, 12, 1999}, "Start des LogFiles                    : 31.12.99\n"},
      {{15, 3, -1994}, "Start des LogFiles                    : 15.3.06\n"},
      {{1, 1, 0}, "Start des LogFiles                    : 1.1.00\n"},
      {{0, 1, 1900}, "Start des LogFiles                    : 0.1.00\n"},  // the empty text's date
      {{2, 2, int64_t{2147483647} + 1900}, "Start des LogFiles                    : 2.2.47\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string output = CaptureOutput(
        [&] { trim::PrintDateLine("Start des LogFiles                    ", c.date); });
    EXPECT_EQ(output, c.text);
    EXPECT_EQ(output.find(':'), 38u);
  }
}

}  // namespace
