#include "dates/keep_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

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
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year, month, day;  // month 1..12
};

Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (m <= 2), m, d};
}

int64_t At(int64_t y, int64_t m, int64_t d, int64_t hour = 12, int64_t minute = 0,
           int64_t second = 0) {
  return DaysFromCivil(y, m, d) * 86400 + hour * 3600 + minute * 60 + second;
}

class GetKeepDateTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) old_tz_ = tz;
    UseZone("UTC");
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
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
  int32_t day, month, year;  // month index, years since 1900
};

TEST_F(GetKeepDateTest, StepsBackWholeDaysFromTheClock) {
  const KeepCase cases[] = {
      {"today", At(1994, 3, 15), 0, 15, 2, 94},
      {"yesterday", At(1994, 3, 15), 1, 14, 2, 94},
      {"tomorrow", At(1994, 3, 15), -1, 16, 2, 94},
      {"14 days back", At(1994, 3, 15), 14, 1, 2, 94},
      {"13 days back", At(1994, 3, 15), 13, 2, 2, 94},
      {"7 days back from 3 March", At(1994, 3, 3), 7, 24, 1, 94},
      {"into the year before", At(1994, 1, 1), 1, 31, 11, 93},
      {"a leap day", At(1996, 3, 1), 1, 29, 1, 96},
      {"no leap day in 2100", At(2100, 3, 1), 1, 28, 1, 200},
      {"just after midnight", At(1994, 3, 15, 0, 0, 1), 1, 14, 2, 94},
      {"just before midnight", At(1994, 3, 15, 23, 59, 59), 1, 14, 2, 94},
      {"into the year 2000", At(1999, 12, 31), -1, 1, 0, 100},
      {"after 2038", At(2040, 1, 1), 0, 1, 0, 140},
      {"the first second past the 32-bit count", int64_t{1} << 31, 0, 19, 0, 138},
      {"back to 2040 from 2100", At(2100, 1, 1), 365 * 60, 16, 0, 140},
      {"before 1970", At(1970, 1, 10), 30, 11, 11, 69},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_now = c.now;
    Datum date = GetKeepDate(c.days_back, FakeClock());
    EXPECT_EQ(date.tm_mday, c.day);
    EXPECT_EQ(date.tm_mon, c.month);
    EXPECT_EQ(date.tm_year, c.year);
  }
}

TEST_F(GetKeepDateTest, FillsAllNineFields) {
  g_now = At(1994, 3, 15, 13, 45, 30);  // a Tuesday
  Datum date = GetKeepDate(0, FakeClock());
  EXPECT_EQ(date.tm_sec, 30);
  EXPECT_EQ(date.tm_min, 45);
  EXPECT_EQ(date.tm_hour, 13);
  EXPECT_EQ(date.tm_mday, 15);
  EXPECT_EQ(date.tm_mon, 2);
  EXPECT_EQ(date.tm_year, 94);
  EXPECT_EQ(date.tm_wday, 2);
  EXPECT_EQ(date.tm_yday, 31 + 28 + 14);
  EXPECT_EQ(date.tm_isdst, 0);
  // A step back keeps the time of day.
  Datum week_ago = GetKeepDate(7, FakeClock());
  EXPECT_EQ(week_ago.tm_hour, 13);
  EXPECT_EQ(week_ago.tm_min, 45);
  EXPECT_EQ(week_ago.tm_sec, 30);
  EXPECT_EQ(week_ago.tm_mday, 8);
}

TEST_F(GetKeepDateTest, GivesTheLocalDate) {
  // Ten hours east of UTC (POSIX zones write the offset with the other sign).
  UseZone("XET-10");
  g_now = At(1994, 3, 15, 20, 0, 0);
  Datum date = GetKeepDate(0, FakeClock());
  EXPECT_EQ(date.tm_mday, 16);
  EXPECT_EQ(date.tm_hour, 6);
  date = GetKeepDate(1, FakeClock());
  EXPECT_EQ(date.tm_mday, 15);
}

TEST_F(GetKeepDateTest, DoesNotOverflowAtTheEndsOfTheDayCount) {
  const int64_t now = At(2024, 6, 1, 0, 0, 0);
  for (int32_t days_back :
       {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 1000000}) {
    SCOPED_TRACE(days_back);
    g_now = now;
    Civil want = CivilFromDays(now / 86400 - days_back);
    Datum date = GetKeepDate(days_back, FakeClock());
    EXPECT_EQ(date.tm_mday, want.day);
    EXPECT_EQ(date.tm_mon, want.month - 1);
    EXPECT_EQ(date.tm_year, want.year - 1900);
  }
}

Datum Day(int32_t day, int32_t month, int32_t year, int32_t hour = 0) {
  Datum date;
  date.tm_mday = day;
  date.tm_mon = month;
  date.tm_year = year;
  date.tm_hour = hour;
  return date;
}

TEST(Newer, ComparesByCalendarDay) {
  struct Case {
    const char* name;
    Datum first, second;
    bool newer, older;  // Newer(first, second), Newer(second, first)
  };
  const Case cases[] = {
      {"same day, other times", Day(15, 2, 94, 23), Day(15, 2, 94, 1), false, false},
      {"the next day", Day(16, 2, 94), Day(15, 2, 94), true, false},
      {"the year decides first", Day(1, 0, 94), Day(31, 11, 93), true, false},
      {"the month decides before the day", Day(5, 3, 94), Day(20, 2, 94), true, false},
      {"day 0 is before day 1", Day(1, 2, 94), Day(0, 2, 94), true, false},
      {"month index 12 is after December", Day(1, 12, 94), Day(31, 11, 94), true, false},
      {"year 100 is after 99", Day(1, 0, 100), Day(31, 11, 99), true, false},
      {"a negative year is before any other", Day(15, 2, 94), Day(15, 2, -3894), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Newer(c.first, c.second), c.newer);
    EXPECT_EQ(Newer(c.second, c.first), c.older);
  }
}

TEST(NextDay, StepsOverMonthAndYearEndsAndLeapDays) {
  struct Case {
    const char* name;
    Datum date, next;
  };
  const Case cases[] = {
      {"within a month", Day(15, 2, 94), Day(16, 2, 94)},
      {"end of a 31-day month", Day(31, 2, 94), Day(1, 3, 94)},
      {"end of a 30-day month", Day(30, 3, 94), Day(1, 4, 94)},
      {"28 February of a common year", Day(28, 1, 94), Day(1, 2, 94)},
      {"28 February of a leap year", Day(28, 1, 96), Day(29, 1, 96)},
      {"29 February", Day(29, 1, 96), Day(1, 2, 96)},
      {"2000 is a leap year", Day(28, 1, 100), Day(29, 1, 100)},
      {"2100 is not", Day(28, 1, 200), Day(1, 2, 200)},
      {"New Year's Eve", Day(31, 11, 99), Day(1, 0, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Datum next = NextDay(c.date);
    EXPECT_EQ(next.tm_mday, c.next.tm_mday);
    EXPECT_EQ(next.tm_mon, c.next.tm_mon);
    EXPECT_EQ(next.tm_year, c.next.tm_year);
  }
}

}  // namespace
