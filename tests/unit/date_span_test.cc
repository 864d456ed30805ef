// DateSpan: the leading bytes of a line that decide its date. The date
// trimmer reads the date of a line only when these bytes differ from those
// of the line before, so every line that shares them must read the same
// date, whatever follows.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "date_examples.h"
#include "dates/date_layout.h"
#include "dates/read_date.h"
#include "test_support.h"

namespace {

constexpr size_t kNoSpan = static_cast<size_t>(-1);

TEST(DateSpan, EndsAfterTheByteThatEndsTheLastField) {
  struct Case {
    const char* pattern;
    std::string text;
    size_t span;
  };
  const Case cases[] = {
      {"%Yxx-%m-%d", "2026-12-16 10:00:01 INFO", 11},  // the blank after the day
      {"%d.%m.%Y", "16.12.2026 x", 11},
      {"%d.%m.%Y", "16.12.2026x", 11},
      {"%Mx %d", "Dec 16 10:00:01 host", 7},  // month name: three letters
      {"%d %M %y", "16 Dec 26 rest", 10},     // year read from the blank before it
      {"%d.%m.%Y", "16.12. +2026 x", 13},     // blanks and a sign belong to the field
      {"%Yxx-%m-%d", "2026-12-16", kNoSpan},  // the day runs to the end of the text
      {"%d.%m.%Y", "16.12.", kNoSpan},        // the year lies past the end
      {"%Mx %d", "De", kNoSpan},              // a month name cut short
      {"%d.%m.%Y", "", kNoSpan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " on \"" << c.text << "\"");
    EXPECT_EQ(DateSpan(c.text, Compile(c.pattern)), c.span);
  }
}

// Lines from a small alphabet that makes fields start, stop and run on in
// every way: digits, blanks, signs, separators, month letters.
std::string RandomText(std::mt19937& random, size_t max_length) {
  static const std::string kAlphabet = "0123456789012345  \t+-.:xDecMarJanmaiOKT";
  std::string text(random() % (max_length + 1), ' ');
  for (char& c : text) c = kAlphabet[random() % kAlphabet.size()];
  return text;
}

TEST(DateSpan, LinesThatShareTheSpanReadTheSameDate) {
  const char* patterns[] = {"%Yxx-%m-%d", "%d.%m.%Y", "%d%m%y",         "%Mx %d",
                            "%d %M %y",   "%d-%M-%Y", "Datum: %d.%m.%Y"};
  std::mt19937 random(1994);
  const Datum reference = Reference();
  int compared = 0;
  for (const char* pattern : patterns) {
    DateLayout layout = Compile(pattern);
    for (int i = 0; i < 6000; ++i) {
      std::string first = RandomText(random, 24);
      size_t span = DateSpan(first, layout);
      if (span == kNoSpan) continue;
      ASSERT_LE(span, first.size());
      Datum date_first;
      std::string shown = testsupport::CaptureOutput(
          [&] { date_first = ReadDate(first, true, layout, reference); });
      if (date_first.tm_mon < 0) continue;  // unreadable dates are never reused
      EXPECT_EQ(shown, "");
      std::string second = first.substr(0, span) + RandomText(random, 12);
      Datum date_second = ReadDate(second, random() % 2 == 0, layout, reference);
      ASSERT_EQ(date_second.tm_mday, date_first.tm_mday)
          << pattern << ": " << first << " / " << second;
      ASSERT_EQ(date_second.tm_mon, date_first.tm_mon)
          << pattern << ": " << first << " / " << second;
      ASSERT_EQ(date_second.tm_year, date_first.tm_year)
          << pattern << ": " << first << " / " << second;
      ++compared;
    }
  }
  EXPECT_GT(compared, 500);  // the alphabet gives enough readable dates to compare
}

}  // namespace
