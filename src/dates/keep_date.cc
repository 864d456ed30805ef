/*
 * Turns instants into local calendar dates, and steps and compares such dates field by field. The
 * clock and the time zone come in only through the caller's `now` and Env.
 */
#include "dates/keep_date.h"

#include <ctime>

#include "platform/env.h"

namespace dates {

std::optional<Datum> LocalDateAt(os::Env& env, int64_t seconds) {
  struct tm local {};
  if (!env.LocalTime(seconds, &local)) return std::nullopt;
  return Datum{
      .day = local.tm_mday, .month = local.tm_mon + 1, .year = int64_t{local.tm_year} + 1900};
}

Datum GetKeepDate(os::Env& env, int32_t DaysBack, int64_t now) {
  // Widened before the multiplication, since 32 bits would overflow from 24856 days on.
  return LocalDateAt(env, now - int64_t{DaysBack} * 86400).value_or(kDayZero);
}

namespace {

int32_t DaysInMonth(int32_t month, int64_t year) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 and 2024 are leap years, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

Datum NextDay(const Datum& date) {
  Datum next = date;
  // Also keeps the table index in DaysInMonth within its bounds.
  if (date.month < 1 || date.month > 12) return next;
  // A day beyond the month's end moves on as well: 31 April gives 1 May.
  if (date.day < DaysInMonth(date.month, date.year)) {
    ++next.day;
  } else if (date.month < 12) {
    next.day = 1;
    ++next.month;
  } else {
    next.day = 1;
    next.month = 1;
    ++next.year;
  }
  return next;
}

bool Newer(const Datum& Date1, const Datum& Date2) {
  if (Date1.year != Date2.year) return Date1.year > Date2.year;
  if (Date1.month != Date2.month) return Date1.month > Date2.month;
  return Date1.day > Date2.day;
}

}  // namespace dates
