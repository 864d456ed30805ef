#include "dates/read_date.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <string>

#include "date_examples.h"
#include "test_support.h"

namespace {

using testsupport::Escaped;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(NumberAt, ReadsADecimalNumberAtAColumn) {
  struct Case {
    std::string text;
    int64_t column;
    int32_t number;
  };
  const Case cases[] = {
      {"42", 0, 42},
      {"ab12cd", 2, 12},
      {" \t\v\f\r 3", 0, 3},
      {"+8", 0, 8},
      {"-7x", 0, -7},
      {"- 5", 0, 0},
      {"+-5", 0, 0},
      {"abc", 0, 0},
      {"1 2", 0, 1},
      {"150394", 2, 394},
      {"12", 1, 2},
      {"12", 2, 0},   // at the end of the text
      {"12", 50, 0},  // past it
      {"", 0, 0},
      {"2147483647", 0, kMax},
      {"2147483648", 0, kMax},
      {"99999999999999999999999", 0, kMax},
      {"-2147483648", 0, kMin},
      {"-99999999999999999999999", 0, kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << Escaped(c.text) << "\" at " << c.column);
    EXPECT_EQ(NumberAt(c.text, c.column), c.number);
  }
}

TEST(MonthOfName, KnowsTheMonthNamesByTheirFirstThreeLetters) {
  struct Case {
    std::string name;
    std::optional<int32_t> number;
  };
  const Case cases[] = {
      {"jan", 1},
      {"JAN", 1},
      {"January", 1},
      {"Feb", 2},
      {"MAR", 3},
      {"March", 3},
      {"apr", 4},
      {"May", 5},
      {"Mai", 5},
      {"jun", 6},
      {"Juli", 7},
      {"aug", 8},
      {"Sept.", 9},
      {"oct", 10},
      {"okt", 10},
      {"Oktober", 10},
      {"nov", 11},
      {"dec", 12},
      {"Dez", 12},
      {"Dezember", 12},
      {"jAn 1994", 1},
      {"deC\r", 12},
      // "Mär", the German abbreviation, in code page 850; the rest are no names.
      {"M\x84r 94", std::nullopt},
      {"Mrz", std::nullopt},
      {"ja", std::nullopt},
      {"", std::nullopt},
      {"03.1994", std::nullopt},
      {" Mar", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.name));
    EXPECT_EQ(MonthOfName(c.name), c.number);
  }
}

struct DateCase {
  const char* name;
  std::string pattern;
  std::string text;  // without the line feed
  int32_t day, month, year;
};

void ExpectDates(const DateCase* cases, size_t count, const Datum& reference) {
  for (size_t i = 0; i < count; ++i) {
    const DateCase& c = cases[i];
    SCOPED_TRACE(testing::Message()
                 << c.name << ": \"" << c.pattern << "\" on \"" << Escaped(c.text) << '"');
    DateLayout layout = Compile(c.pattern);
    for (bool has_line_feed : {true, false}) {
      SCOPED_TRACE(has_line_feed ? "with line feed" : "without line feed");
      DateReading reading = ReadDate(c.text, has_line_feed, layout, reference);
      EXPECT_EQ(reading.date.tm_mday, c.day);
      EXPECT_EQ(reading.date.tm_mon, c.month);
      EXPECT_EQ(reading.date.tm_year, c.year);
      EXPECT_FALSE(reading.unknown_month.has_value());
    }
  }
}

TEST(ReadDate, ReadsEachFieldAtItsColumn) {
  const DateCase cases[] = {
      {"prefixed line", "Datum: %d.%m.%Y", "Datum: 05.03.1994 Server gestartet", 5, 2, 94},
      {"the 4 of 1994 read as the month", "%Y-%m-%d", "1994-03-15", 3, 3, 94},
      {"filler after the four-digit year", "%Yxx-%m-%d", "1994-03-15", 15, 2, 94},
      {"blank before the year is skipped", "%d %M %y", "15 Mar 94", 15, 2, 94},
      {"hyphen read as a minus sign", "%d-%M-%Y", "15-Mar-1994", 15, 2, -1994 - 1900},
      {"digits run on into the next field: no such day", "%d%m%y", "150394", 150394, -1, 94},
      {"the year 2000", "%d.%m.%Y", "01.01.2000", 1, 0, 100},
      {"day 45 and month 13: unreadable", "%d.%m.%Y", "45.13.1994", 45, -1, 94},
      {"day 32: unreadable", "%d.%m.%Y", "32.01.1994", 32, -1, 94},
      {"day 0: unreadable", "%d.%m.%Y", "00.01.1994", 0, -1, 94},
      {"month 13: unreadable", "%d.%m.%Y", "01.13.1994", 1, -1, 94},
      {"day 31 and month 12: readable", "%d.%m.%Y", "31.12.1994", 31, 11, 94},
      {"day 1 and month 1: readable", "%d.%m.%Y", "01.01.1994", 1, 0, 94},
      {"white space before the numbers", "%d.%m.%Y", " 5. 3.1994", 5, 2, 94},
      {"a signed day", "%d.%m.%Y", "+5.03.1994", 5, 2, 94},
      {"a month name", "%d %Mxxxxxx %Y", "02 Dezember 1995", 2, 11, 95},
      {"a year past the end of a short text reads as 0", "%d.%m.%Y", "15.03", 15, 2, -1900},
      {"a four-digit year far below the range", "%d.%m.%Y", "15.03.-99999999999", 15, 2, kMin},
      {"numbers beyond the 32-bit range", "%d.%m.%Y", "99999999999", kMax, -1, 98099},
  };
  ExpectDates(cases, std::size(cases), Reference());
}

TEST(ReadDate, ReadsTwoDigitYearsAsPosixDoes) {
  const DateCase cases[] = {
      {"00 is 2000", "%d.%m.%y", "01.01.00", 1, 0, 100},
      {"05 is 2005", "%d.%m.%y", "01.01.05", 1, 0, 105},
      {"68 is 2068", "%d.%m.%y", "31.12.68", 31, 11, 168},
      {"69 is 1969", "%d.%m.%y", "01.01.69", 1, 0, 69},
      {"94 is 1994", "%d.%m.%y", "15.03.94", 15, 2, 94},
      {"99 is 1999", "%d.%m.%y", "31.12.99", 31, 11, 99},
      {"four digits are unchanged", "%d.%m.%Y", "01.01.2005", 1, 0, 105},
  };
  ExpectDates(cases, std::size(cases), Reference());
}

TEST(ReadDate, TakesAMissingYearFromTheReferenceDate) {
  // Reference 15 March 1994: later days of the year belong to 1993, but
  // for the next day, which is tomorrow (a clock a little ahead).
  const DateCase cases[] = {
      {"the day after is tomorrow", "%d.%m.", "16.03.", 16, 2, 94},
      {"two days after", "%d.%m.", "17.03.", 17, 2, 93},
      {"the reference day", "%d.%m.", "15.03.", 15, 2, 94},
      {"the day before", "%d.%m.", "14.03.", 14, 2, 94},
      {"1 December", "%d.%m.", "01.12.", 1, 11, 93},
      {"1 January", "%d.%m.", "01.01.", 1, 0, 94},
      {"a later month, an earlier day", "%d.%m.", "01.04.", 1, 3, 93},
      {"an earlier month, a later day", "%d.%m.", "31.01.", 31, 0, 94},
      {"a month name, tomorrow", "%d %M", "16 Mar", 16, 2, 94},
      {"a month name, two days after", "%d %M", "17 Mar", 17, 2, 93},
  };
  ExpectDates(cases, std::size(cases), Reference());

  // A reference in another year moves every result with it.
  Datum new_year = Reference();
  new_year.tm_mday = 1;
  new_year.tm_mon = 0;
  new_year.tm_year = 124;
  const DateCase after_new_year[] = {
      {"1 January", "%d.%m.", "01.01.", 1, 0, 124},
      {"31 December", "%d.%m.", "31.12.", 31, 11, 123},
      {"2 January is tomorrow", "%d.%m.", "02.01.", 2, 0, 124},
      {"3 January", "%d.%m.", "03.01.", 3, 0, 123},
  };
  ExpectDates(after_new_year, std::size(after_new_year), new_year);

  // On New Year's Eve tomorrow is in the next year.
  Datum eve = Reference();
  eve.tm_mday = 31;
  eve.tm_mon = 11;
  eve.tm_year = 123;
  const DateCase on_new_years_eve[] = {
      {"1 January is tomorrow", "%d.%m.", "01.01.", 1, 0, 124},
      {"31 December", "%d.%m.", "31.12.", 31, 11, 123},
      {"2 January", "%d.%m.", "02.01.", 2, 0, 123},
  };
  ExpectDates(on_new_years_eve, std::size(on_new_years_eve), eve);
}

TEST(ReadDate, GivesDayMonthYearZeroForTheEmptyText) {
  DateLayout layout = Compile("%d.%m.%Y");
  DateReading reading = ReadDate("", false, layout, Reference());
  EXPECT_EQ(reading.date.tm_mday, 0);
  EXPECT_EQ(reading.date.tm_mon, 0);  // readable
  EXPECT_EQ(reading.date.tm_year, 0);
  EXPECT_FALSE(reading.unknown_month.has_value());
  // A line of a line feed alone is no empty text: its fields are empty.
  EXPECT_LT(ReadDate("", true, layout, Reference()).date.tm_mon, 0);
}

TEST(ReadDate, MarksANumericMonthOfZeroOrLessUnreadableWithoutAMessage) {
  const DateCase cases[] = {
      {"month 00", "%d.%m.%Y", "15.00.1994", 15, -1, 94},
      {"month written as letters", "%d.%m.%Y", "15.xx.1994", 15, -1, 94},
      {"month past the end of the text", "%d.%m.%Y", "15.", 15, -1, -1900},
      {"negative month", "%d.%m.%Y", "15.-3.1994", 15, -4, 94},
  };
  ExpectDates(cases, std::size(cases), Reference());
}

TEST(ReadDate, GivesAnUnknownMonthNameWithTheTextTheMessageShows) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string text;
    bool has_line_feed;
    std::string shown;     // the month's text
    bool shows_line_feed;  // the line feed belongs to the message
  };
  const Case cases[] = {
      {"German March, line with line feed", "%d %M %y", "15 M\x84r 94", true, "M\x84r 94", true},
      {"German March, last line without line feed", "%d %M %y", "15 M\x84r 94", false, "M\x84r 94",
       false},
      {"month column on the line feed", "%d %M", "15 ", true, "", true},
      {"month column at the end of a last line", "%d %M", "15 ", false, "", false},
      {"month column past the line feed", "%d   %M", "15 ", true, "", false},
      {"the head of a long line", "%d %M %Y", "15 M\x84rz 1994 head", true, "M\x84rz 1994 head",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DateReading reading = ReadDate(c.text, c.has_line_feed, Compile(c.pattern), Reference());
    EXPECT_EQ(reading.date.tm_mon, -2);
    ASSERT_TRUE(reading.unknown_month.has_value());
    EXPECT_EQ(reading.unknown_month->text, c.shown);
    EXPECT_EQ(reading.unknown_month->shows_line_feed, c.shows_line_feed);
  }
  // A known name is no unknown month, whatever follows the head.
  EXPECT_FALSE(ReadDate("15 Nov head", true, Compile("%d %M"), Reference()).unknown_month);
}

TEST(ReadDate, ReadsTheDayAtTheColumnAnEarlierPatternLeft) {
  DateLayout layout;
  ASSERT_TRUE(ParseDateInfo("Datum: %d.%m.%Y", layout));
  ASSERT_TRUE(ParseDateInfo("x %m", layout));  // no day, no year
  Datum date = ReadDate("x 04   16", true, layout, Reference()).date;
  EXPECT_EQ(date.tm_mday, 16);
  EXPECT_EQ(date.tm_mon, 3);
  EXPECT_EQ(date.tm_year, 93);  // from the reference: 16 April lies after 15 March
}

// DateSpan: the leading bytes of a line that decide its date. The date
// trimmer reads the date of a line only when these bytes differ from those
// of the line before, so every line that shares them must read the same
// date, whatever follows.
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
      {"%Mx %d", "Dec 16 10:00:01 host", 7},      // month name: three letters
      {"%d %M %y", "16 Dec 26 rest", 10},         // year read from the blank before it
      {"%d.%m.%Y", "16.12. +2026 x", 13},         // blanks and a sign belong to the field
      {"%Yxx-%m-%d", "2026-12-16", kNoDateSpan},  // the day runs to the end of the text
      {"%d.%m.%Y", "16.12.", kNoDateSpan},        // the year lies past the end
      {"%Mx %d", "De", kNoDateSpan},              // a month name cut short
      {"%d.%m.%Y", "", kNoDateSpan},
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
      if (span == kNoDateSpan) continue;
      ASSERT_LE(span, first.size());
      DateReading reading_first = ReadDate(first, true, layout, reference);
      const Datum& date_first = reading_first.date;
      if (date_first.tm_mon < 0) continue;  // unreadable dates are never reused
      EXPECT_FALSE(reading_first.unknown_month.has_value());
      std::string second = first.substr(0, span) + RandomText(random, 12);
      Datum date_second = ReadDate(second, random() % 2 == 0, layout, reference).date;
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
