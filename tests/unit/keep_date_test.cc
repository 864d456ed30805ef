/*
 * Checks the date arithmetic behind a keep date: stepping back whole days from a clock reading,
 * the local date of an instant, comparing two dates and stepping to the next day. The tests that
 * depend on a time zone share a fixture that pins TZ to UTC and puts the old value back. They
 * store an instant in a global, read it through a fake clock and pass the reading in, so the
 * global must be set before the call. Tables of named cases drive most checks, with SCOPED_TRACE
 * naming the failing row.
 */
#include "dates/keep_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "date_examples.h"
#include "test_support.h"

namespace {

// The injected clock reads this.
int64_t g_now = 0;
int64_t FakeClock() {
  return g_now;
}

// Days since 1 January 1970 of a proleptic Gregorian date, and back; worked
// out here without the C library, so that the expected dates do not come
// from the conversion under test.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end.
  y -= m <= 2;
  // Rounds down for negative years too, since C++ division truncates toward zero; yoe therefore
  // stays within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year, 1 March being 0; the 153 / 5 term spreads the 31- and 30-day
  // months. 1 January gives (153 * 10 + 2) / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves day 0 from 1 March of year 0 to 1
  // January 1970. For 15 March 1994: 4 * 146097 + 143919 - 719468 = 8839.
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year, month, day;  // month 1..12
};

// The inverse of DaysFromCivil. Day 0 becomes 719468, which is era 4, yoe 369, doy 306 and mp 10,
// hence 1 January 1970.
Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far before dividing by 365, so that the last day of a leap
  // year does not spill into the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (m <= 2), m, d};
}

// Seconds since 1970 of a UTC date and time. The default of noon keeps a case well away from
// midnight.
int64_t At(int64_t y, int64_t m, int64_t d, int64_t hour = 12, int64_t minute = 0,
           int64_t second = 0) {
  return DaysFromCivil(y, m, d) * 86400 + hour * 3600 + minute * 60 + second;
}

class GetKeepDateTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    // Copied because the setenv in UseZone may invalidate the pointer that getenv gave.
    if (had_tz_) old_tz_ = tz;
    UseZone("UTC");
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      // An unset TZ is not the same as an empty one, so a variable that was missing is removed
      // again.
      unsetenv("TZ");
    }
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ now; localtime_r is not required to look at it by
    // itself.
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

struct KeepCase {
  const char* name;
  int64_t now;
  int32_t days_back;
  dates::Datum date;
};

TEST_F(GetKeepDateTest, StepsBackWholeDaysFromTheClock) {
  // A positive days_back goes into the past, a negative one into the future. In the 2100 row, 365
  // * 60 days are 15 short of sixty years with their 15 leap days, so the result is 16 January
  // 2040, not the 1st.
  const KeepCase cases[] = {
      {"today", At(1994, 3, 15), 0, Day(15, 3, 1994)},
      {"yesterday", At(1994, 3, 15), 1, Day(14, 3, 1994)},
      {"tomorrow", At(1994, 3, 15), -1, Day(16, 3, 1994)},
      {"14 days back", At(1994, 3, 15), 14, Day(1, 3, 1994)},
      {"13 days back", At(1994, 3, 15), 13, Day(2, 3, 1994)},
      {"7 days back from 3 March", At(1994, 3, 3), 7, Day(24, 2, 1994)},
      {"into the year before", At(1994, 1, 1), 1, Day(31, 12, 1993)},
      {"a leap day", At(1996, 3, 1), 1, Day(29, 2, 1996)},
      {"no leap day in 2100", At(2100, 3, 1), 1, Day(28, 2, 2100)},
      {"just after midnight", At(1994, 3, 15, 0, 0, 1), 1, Day(14, 3, 1994)},
      {"just before midnight", At(1994, 3, 15, 23, 59, 59), 1, Day(14, 3, 1994)},
      {"into the year 2000", At(1999, 12, 31), -1, Day(1, 1, 2000)},
      {"after 2038", At(2040, 1, 1), 0, Day(1, 1, 2040)},
      {"the first second past the 32-bit count", int64_t{1} << 31, 0, Day(19, 1, 2038)},
      {"back to 2040 from 2100", At(2100, 1, 1), 365 * 60, Day(16, 1, 2040)},
      {"before 1970", At(1970, 1, 10), 30, Day(11, 12, 1969)},
      {"85 days back into the year before", At(1994, 3, 15), 85, Day(20, 12, 1993)},
      {"86 days back into the year before", At(1994, 3, 15), 86, Day(19, 12, 1993)},
      {"29999 days back", At(1994, 3, 15), 29999, Day(26, 1, 1912)},
      {"30000 days back: more seconds than 32 bits hold", At(1994, 3, 15), 30000, Day(25, 1, 1912)},
      {"13 days back from 29 February 2040", At(2040, 2, 29), 13, Day(16, 2, 2040)},
      {"14 days back from 29 February 2040", At(2040, 2, 29), 14, Day(15, 2, 2040)},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_now = c.now;
    EXPECT_EQ(dates::GetKeepDate(testsupport::Posix(), c.days_back, FakeClock()), c.date);
  }
}

TEST_F(GetKeepDateTest, GivesTheDateOfTheClock) {
  g_now = At(1994, 3, 15, 13, 45, 30);
  EXPECT_EQ(dates::GetKeepDate(testsupport::Posix(), 0, FakeClock()), Day(15, 3, 1994));
  EXPECT_EQ(dates::GetKeepDate(testsupport::Posix(), 7, FakeClock()), Day(8, 3, 1994));
}

TEST_F(GetKeepDateTest, GivesTheLocalDate) {
  // Ten hours east of UTC (POSIX zones write the offset with the other sign).
  UseZone("XET-10");
  // 20:00 UTC is 06:00 on the 16th in this zone.
  g_now = At(1994, 3, 15, 20, 0, 0);
  EXPECT_EQ(dates::GetKeepDate(testsupport::Posix(), 0, FakeClock()), Day(16, 3, 1994));
  EXPECT_EQ(dates::GetKeepDate(testsupport::Posix(), 1, FakeClock()), Day(15, 3, 1994));
  // Just before the local midnight: still the 15th there.
  g_now = At(1994, 3, 15, 13, 59, 59);
  EXPECT_EQ(dates::GetKeepDate(testsupport::Posix(), 0, FakeClock()), Day(15, 3, 1994));
}

TEST_F(GetKeepDateTest, DoesNotOverflowAtTheEndsOfTheDayCount) {
  const int64_t now = At(2024, 6, 1, 0, 0, 0);
  for (int32_t days_back :
       {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 1000000}) {
    SCOPED_TRACE(days_back);
    g_now = now;
    // The subtraction is done in 64 bits, so even the smallest int32_t can be negated. Midnight
    // UTC makes now / 86400 exact, and the extreme counts lead to years millions away from 2024.
    Civil want = CivilFromDays(now / 86400 - days_back);
    EXPECT_EQ(dates::GetKeepDate(testsupport::Posix(), days_back, FakeClock()),
              Day(static_cast<int32_t>(want.day), static_cast<int32_t>(want.month), want.year));
  }
}

TEST_F(GetKeepDateTest, LocalDateAtGivesTheDateOfAnInstant) {
  EXPECT_EQ(dates::LocalDateAt(testsupport::Posix(), At(1994, 3, 15, 23, 59, 59)),
            Day(15, 3, 1994));
  // One second past the last of 1999 must roll day, month and year together.
  EXPECT_EQ(dates::LocalDateAt(testsupport::Posix(), At(1999, 12, 31, 23, 59, 59) + 1),
            Day(1, 1, 2000));
}

TEST(Newer, ComparesByCalendarDay) {
  struct Case {
    const char* name;
    dates::Datum first, second;
    bool newer, older;  // Newer(first, second), Newer(second, first)
  };
  const Case cases[] = {
      {"the same day", Day(15, 3, 1994), Day(15, 3, 1994), false, false},
      {"the next day", Day(16, 3, 1994), Day(15, 3, 1994), true, false},
      {"the year decides first", Day(1, 1, 1994), Day(31, 12, 1993), true, false},
      {"the month decides before the day", Day(5, 4, 1994), Day(20, 3, 1994), true, false},
      {"day 0 is before day 1", Day(1, 3, 1994), Day(0, 3, 1994), true, false},
      {"month 13 is after December", Day(1, 13, 1994), Day(31, 12, 1994), true, false},
      {"2000 is after 1999", Day(1, 1, 2000), Day(31, 12, 1999), true, false},
      {"a negative year is before any other", Day(15, 3, 1994), Day(15, 3, -1994), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both orders are checked, so equal dates must be newer in neither direction. Day 0 and month
    // 13 show that the fields are compared as they stand, without being normalised to a real date.
    EXPECT_EQ(dates::Newer(c.first, c.second), c.newer);
    EXPECT_EQ(dates::Newer(c.second, c.first), c.older);
  }
}

TEST(NextDay, StepsOverMonthAndYearEndsAndLeapDays) {
  struct Case {
    const char* name;
    dates::Datum date, next;
  };
  // 2000 and 2100 tell the 400-year rule from the 100-year rule. The last row pins down that a
  // date with an impossible month is returned unchanged, so a caller looping on NextDay would make
  // no progress from it.
  const Case cases[] = {
      {"within a month", Day(15, 3, 1994), Day(16, 3, 1994)},
      {"end of a 31-day month", Day(31, 3, 1994), Day(1, 4, 1994)},
      {"30 March is not the end of its month", Day(30, 3, 1994), Day(31, 3, 1994)},
      {"end of a 30-day month", Day(30, 4, 1994), Day(1, 5, 1994)},
      {"28 February of a common year", Day(28, 2, 1994), Day(1, 3, 1994)},
      {"28 February of a leap year", Day(28, 2, 1996), Day(29, 2, 1996)},
      {"29 February", Day(29, 2, 1996), Day(1, 3, 1996)},
      {"2000 is a leap year", Day(28, 2, 2000), Day(29, 2, 2000)},
      {"2100 is not", Day(28, 2, 2100), Day(1, 3, 2100)},
      {"New Year's Eve", Day(31, 12, 1999), Day(1, 1, 2000)},
      {"a month 13 stays as it is", Day(1, 13, 1994), Day(1, 13, 1994)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dates::NextDay(c.date), c.next);
  }
}

}  // namespace
