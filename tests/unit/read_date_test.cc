#include "dates/read_date.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/console.h"
#include "date_examples.h"
#include "test_support.h"

namespace {

using testsupport::CaptureOutput;
using testsupport::Escaped;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

const std::string kMonthMessageEnd = " ! Konnte Monat nicht entziffern ! Abbruch ...\n";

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

TEST(GetWrittenMonth, KnowsTheMonthNames) {
  struct Case {
    std::string name;
    int32_t number;
  };
  const Case cases[] = {
      {"jan", 1},   {"JAN", 1},       {"January", 1},  {"Feb", 2},      {"MAR", 3},  {"March", 3},
      {"apr", 4},   {"May", 5},       {"Mai", 5},      {"jun", 6},      {"Juli", 7}, {"aug", 8},
      {"Sept.", 9}, {"oct", 10},      {"okt", 10},     {"Oktober", 10}, {"nov", 11}, {"dec", 12},
      {"Dez", 12},  {"Dezember", 12}, {"jAn 1994", 1}, {"deC\r", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.name));
    int32_t number = 0;
    std::string output = CaptureOutput([&] { number = GetWrittenMonth(c.name, true); });
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(output, "");
  }
}

TEST(GetWrittenMonth, PrintsTheMonthMessageForAnUnknownName) {
  struct Case {
    const char* name;
    std::string text;
    bool has_line_feed;
    std::string message;
  };
  const Case cases[] = {
      // "Mär", the German abbreviation, in code page 850.
      {"German March with line feed", "M\x84r 94", true,
       "Fehlerhafte Datumsangabe:M\x84r 94\n" + kMonthMessageEnd},
      {"German March without line feed", "M\x84r 94", false,
       "Fehlerhafte Datumsangabe:M\x84r 94" + kMonthMessageEnd},
      {"Mrz", "Mrz", true, "Fehlerhafte Datumsangabe:Mrz\n" + kMonthMessageEnd},
      {"too short", "ja", false, "Fehlerhafte Datumsangabe:ja" + kMonthMessageEnd},
      {"empty", "", true, "Fehlerhafte Datumsangabe:\n" + kMonthMessageEnd},
      {"digits", "03.1994", false, "Fehlerhafte Datumsangabe:03.1994" + kMonthMessageEnd},
      {"a blank before the name", " Mar", false,
       "Fehlerhafte Datumsangabe: Mar" + kMonthMessageEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t number = 0;
    std::string output = CaptureOutput([&] { number = GetWrittenMonth(c.text, c.has_line_feed); });
    EXPECT_EQ(number, -1);
    EXPECT_EQ(output, c.message) << Escaped(output);
  }
}

TEST(GetWrittenMonth, ShowsTheRestOfALongLineInTheMessage) {
  RestOfLineWriter rest = [] { Say("<rest of the line>"); };
  std::string output = CaptureOutput([&] { GetWrittenMonth("Xyz head", true, &rest); });
  EXPECT_EQ(output, "Fehlerhafte Datumsangabe:Xyz head<rest of the line>\n" + kMonthMessageEnd);
  // A known name does not need the rest.
  bool called = false;
  RestOfLineWriter spy = [&] { called = true; };
  EXPECT_EQ(GetWrittenMonth("Nov head", true, &spy), 11);
  EXPECT_FALSE(called);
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
      Datum date;
      std::string output =
          CaptureOutput([&] { date = ReadDate(c.text, has_line_feed, layout, reference); });
      EXPECT_EQ(date.tm_mday, c.day);
      EXPECT_EQ(date.tm_mon, c.month);
      EXPECT_EQ(date.tm_year, c.year);
      EXPECT_EQ(output, "");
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
  std::string output;
  Datum date;
  output = CaptureOutput([&] { date = ReadDate("", false, layout, Reference()); });
  EXPECT_EQ(date.tm_mday, 0);
  EXPECT_EQ(date.tm_mon, 0);  // readable
  EXPECT_EQ(date.tm_year, 0);
  EXPECT_EQ(output, "");
  // A line of a line feed alone is no empty text: its fields are empty.
  date = ReadDate("", true, layout, Reference());
  EXPECT_LT(date.tm_mon, 0);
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

TEST(ReadDate, PrintsTheMonthMessageForAnUnknownMonthName) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string text;
    bool has_line_feed;
    std::string message;
  };
  const Case cases[] = {
      {"German March, line with line feed", "%d %M %y", "15 M\x84r 94", true,
       "Fehlerhafte Datumsangabe:M\x84r 94\n" + kMonthMessageEnd},
      {"German March, last line without line feed", "%d %M %y", "15 M\x84r 94", false,
       "Fehlerhafte Datumsangabe:M\x84r 94" + kMonthMessageEnd},
      {"month column on the line feed", "%d %M", "15 ", true,
       "Fehlerhafte Datumsangabe:\n" + kMonthMessageEnd},
      {"month column at the end of a last line", "%d %M", "15 ", false,
       "Fehlerhafte Datumsangabe:" + kMonthMessageEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DateLayout layout = Compile(c.pattern);
    Datum date;
    std::string output =
        CaptureOutput([&] { date = ReadDate(c.text, c.has_line_feed, layout, Reference()); });
    EXPECT_EQ(date.tm_mon, -2);
    EXPECT_EQ(output, c.message) << Escaped(output);
  }
}

TEST(ReadDate, AddsTheRestOfALongLineToTheMonthMessage) {
  DateLayout layout = Compile("%d %M %Y");
  RestOfLineWriter rest = [] { Say("...and the rest"); };
  Datum date;
  std::string output = CaptureOutput(
      [&] { date = ReadDate("15 M\x84rz 1994 head", true, layout, Reference(), &rest); });
  EXPECT_EQ(date.tm_mon, -2);
  EXPECT_EQ(output,
            "Fehlerhafte Datumsangabe:M\x84rz 1994 head...and the rest\n" + kMonthMessageEnd)
      << Escaped(output);
}

TEST(ReadDate, ReadsTheDayAtTheColumnAnEarlierPatternLeft) {
  DateLayout layout;
  ASSERT_TRUE(ParseDateInfo("Datum: %d.%m.%Y", layout));
  ASSERT_TRUE(ParseDateInfo("x %m", layout));  // no day, no year
  Datum date = ReadDate("x 04   16", true, layout, Reference());
  EXPECT_EQ(date.tm_mday, 16);
  EXPECT_EQ(date.tm_mon, 3);
  EXPECT_EQ(date.tm_year, 93);  // from the reference: 16 April lies after 15 March
}

}  // namespace
