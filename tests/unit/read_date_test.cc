#include "dates/read_date.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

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
  std::optional<Datum> date;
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
      EXPECT_EQ(reading.date, c.date);
      EXPECT_FALSE(reading.unknown_month.has_value());
    }
  }
}

TEST(ReadDate, ReadsEachFieldAtItsColumn) {
  const DateCase cases[] = {
      {"prefixed line", "Datum: %d.%m.%Y", "Datum: 05.03.1994 Server gestartet", Day(5, 3, 1994)},
      {"the 4 of 1994 read as the month", "%Y-%m-%d", "1994-03-15", Day(3, 4, 1994)},
      {"filler after the four-digit year", "%Yxx-%m-%d", "1994-03-15", Day(15, 3, 1994)},
      {"blank before the year is skipped", "%d %M %y", "15 Mar 94", Day(15, 3, 1994)},
      {"hyphen read as a minus sign", "%d-%M-%Y", "15-Mar-1994", Day(15, 3, -1994)},
      {"digits run on into the next field: no such day", "%d%m%y", "150394", kUnreadable},
      {"the year 2000", "%d.%m.%Y", "01.01.2000", Day(1, 1, 2000)},
      {"day 45 and month 13: unreadable", "%d.%m.%Y", "45.13.1994", kUnreadable},
      {"day 32: unreadable", "%d.%m.%Y", "32.01.1994", kUnreadable},
      {"day 0: unreadable", "%d.%m.%Y", "00.01.1994", kUnreadable},
      {"month 13: unreadable", "%d.%m.%Y", "01.13.1994", kUnreadable},
      {"day 31 and month 12: readable", "%d.%m.%Y", "31.12.1994", Day(31, 12, 1994)},
      {"day 1 and month 1: readable", "%d.%m.%Y", "01.01.1994", Day(1, 1, 1994)},
      {"white space before the numbers", "%d.%m.%Y", " 5. 3.1994", Day(5, 3, 1994)},
      {"a signed day", "%d.%m.%Y", "+5.03.1994", Day(5, 3, 1994)},
      {"a month name", "%d %Mxxxxxx %Y", "02 Dezember 1995", Day(2, 12, 1995)},
      {"a year past the end of a short text reads as 0", "%d.%m.%Y", "15.03", Day(15, 3, 0)},
      {"a four-digit year far below the range", "%d.%m.%Y", "15.03.-99999999999",
       Day(15, 3, int64_t{kMin} + 1900)},
      {"numbers beyond the 32-bit range", "%d.%m.%Y", "99999999999", kUnreadable},
  };
  ExpectDates(cases, std::size(cases), Reference());
}

TEST(ReadDate, ReadsTwoDigitYearsAsPosixDoes) {
  const DateCase cases[] = {
      {"00 is 2000", "%d.%m.%y", "01.01.00", Day(1, 1, 2000)},
      {"05 is 2005", "%d.%m.%y", "01.01.05", Day(1, 1, 2005)},
      {"68 is 2068", "%d.%m.%y", "31.12.68", Day(31, 12, 2068)},
      {"69 is 1969", "%d.%m.%y", "01.01.69", Day(1, 1, 1969)},
      {"94 is 1994", "%d.%m.%y", "15.03.94", Day(15, 3, 1994)},
      {"99 is 1999", "%d.%m.%y", "31.12.99", Day(31, 12, 1999)},
      {"four digits are unchanged", "%d.%m.%Y", "01.01.2005", Day(1, 1, 2005)},
      {"a negative two-digit field counts from 1900", "%d.%m.%y", "01.01.-5", Day(1, 1, 1895)},
      {"a two-digit field past 32 bits counts from 1900", "%d.%m.%y", "01.01.99999999999",
       Day(1, 1, int64_t{kMax} + 1900)},
  };
  ExpectDates(cases, std::size(cases), Reference());
}

TEST(ReadDate, TakesAMissingYearFromTheReferenceDate) {
  // Reference 15 March 1994: later days of the year belong to 1993, but
  // for the next day, which is tomorrow (a clock a little ahead).
  const DateCase cases[] = {
      {"the day after is tomorrow", "%d.%m.", "16.03.", Day(16, 3, 1994)},
      {"two days after", "%d.%m.", "17.03.", Day(17, 3, 1993)},
      {"the reference day", "%d.%m.", "15.03.", Day(15, 3, 1994)},
      {"the day before", "%d.%m.", "14.03.", Day(14, 3, 1994)},
      {"1 December", "%d.%m.", "01.12.", Day(1, 12, 1993)},
      {"20 December", "%d.%m.", "20.12.", Day(20, 12, 1993)},
      {"1 January", "%d.%m.", "01.01.", Day(1, 1, 1994)},
      {"a later month, an earlier day", "%d.%m.", "01.04.", Day(1, 4, 1993)},
      {"an earlier month, a later day", "%d.%m.", "31.01.", Day(31, 1, 1994)},
      {"a month name, tomorrow", "%d %M", "16 Mar", Day(16, 3, 1994)},
      {"a month name, two days after", "%d %M", "17 Mar", Day(17, 3, 1993)},
  };
  ExpectDates(cases, std::size(cases), Reference());

  // A reference in another year moves every result with it.
  const Datum new_year = Day(1, 1, 2024);
  const DateCase after_new_year[] = {
      {"1 January", "%d.%m.", "01.01.", Day(1, 1, 2024)},
      {"31 December", "%d.%m.", "31.12.", Day(31, 12, 2023)},
      {"2 January is tomorrow", "%d.%m.", "02.01.", Day(2, 1, 2024)},
      {"3 January", "%d.%m.", "03.01.", Day(3, 1, 2023)},
  };
  ExpectDates(after_new_year, std::size(after_new_year), new_year);

  // On New Year's Eve tomorrow is in the next year.
  const Datum eve = Day(31, 12, 2023);
  const DateCase on_new_years_eve[] = {
      {"1 January is tomorrow", "%d.%m.", "01.01.", Day(1, 1, 2024)},
      {"31 December", "%d.%m.", "31.12.", Day(31, 12, 2023)},
      {"2 January", "%d.%m.", "02.01.", Day(2, 1, 2023)},
  };
  ExpectDates(on_new_years_eve, std::size(on_new_years_eve), eve);
}

TEST(ReadDate, GivesDayZeroOfJanuary1900ForTheEmptyText) {
  DateLayout layout = Compile("%d.%m.%Y");
  DateReading reading = ReadDate("", false, layout, Reference());
  EXPECT_EQ(reading.date, Day(0, 1, 1900));  // readable
  EXPECT_FALSE(reading.unknown_month.has_value());
  // A line of a line feed alone is no empty text: its fields are empty.
  EXPECT_EQ(ReadDate("", true, layout, Reference()).date, kUnreadable);
}

TEST(ReadDate, MarksANumericMonthOfZeroOrLessUnreadableWithoutAMessage) {
  const DateCase cases[] = {
      {"month 00", "%d.%m.%Y", "15.00.1994", kUnreadable},
      {"month written as letters", "%d.%m.%Y", "15.xx.1994", kUnreadable},
      {"month past the end of the text", "%d.%m.%Y", "15.", kUnreadable},
      {"negative month", "%d.%m.%Y", "15.-3.1994", kUnreadable},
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
    EXPECT_EQ(reading.date, kUnreadable);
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
  // The year from the reference: 16 April lies after 15 March.
  EXPECT_EQ(ReadDate("x 04   16", true, layout, Reference()).date, Day(16, 4, 1993));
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
      if (!reading_first.date) continue;  // unreadable dates are never reused
      const Datum& date_first = *reading_first.date;
      EXPECT_FALSE(reading_first.unknown_month.has_value());
      std::string second = first.substr(0, span) + RandomText(random, 12);
      std::optional<Datum> date_second =
          ReadDate(second, random() % 2 == 0, layout, reference).date;
      ASSERT_EQ(date_second, date_first) << pattern << ": " << first << " / " << second;
      ++compared;
    }
  }
  EXPECT_GT(compared, 500);  // the alphabet gives enough readable dates to compare
}

TEST(LineDateSpan, LinesThatShareTheSpanHaveTheirAnchorThereAndReadTheSameDate) {
  // Anchors made of the alphabet's bytes, so that they occur, and occur
  // again, in the random lines.
  const char* patterns[] = {"%*.%d.%m.%Y", "%*x%Mx %d", "%*: %d%m%y", "%*00-%d-%m",
                            "%*x. %M",     "%*-%d",     "%*Mar %d",   "%*ai%d.%m.%y"};
  std::vector<DateLayout> layouts;
  for (const char* pattern : patterns) layouts.push_back(Compile(pattern));
  // Day and month carried over from a pattern before: both lie inside the
  // anchor, which the span must still hold.
  layouts.push_back(Compile("%d.%m"));
  ASSERT_TRUE(ParseDateInfo("%*15.03.x", layouts.back()));
  std::mt19937 random(2026);
  const Datum reference = Reference();
  int compared = 0;
  for (const DateLayout& layout : layouts) {
    const std::string& pattern = layout.Anchor;
    for (int i = 0; i < 6000; ++i) {
      std::string first = RandomText(random, 12) + layout.Anchor + RandomText(random, 20);
      size_t at = AnchorAt(first, layout);
      ASSERT_NE(at, kNoAnchor);
      size_t span = LineDateSpan(first, at, layout);
      if (span == kNoDateSpan) continue;
      ASSERT_LE(span, first.size());
      std::optional<Datum> date_first = ReadDate(first.substr(at), true, layout, reference).date;
      if (!date_first) continue;  // unreadable dates are never reused
      std::string second = first.substr(0, span) + RandomText(random, 12);
      ASSERT_EQ(AnchorAt(second, layout), at) << pattern << ": " << first << " / " << second;
      std::optional<Datum> date_second =
          ReadDate(std::string_view(second).substr(at), random() % 2 == 0, layout, reference).date;
      ASSERT_EQ(date_second, date_first) << pattern << ": " << first << " / " << second;
      ++compared;
    }
  }
  EXPECT_GT(compared, 500);
}

}  // namespace
