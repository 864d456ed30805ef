#include "dates/keep_date.h"

#include <ctime>

#include "platform/env.h"

namespace {

// The local calendar time of `instant`; false when it has none.
bool DateAt(int64_t instant, Datum* date) {
  struct tm local {};
  if (!os::CurrentEnv().LocalTime(instant, &local)) return false;
  date->tm_sec = local.tm_sec;
  date->tm_min = local.tm_min;
  date->tm_hour = local.tm_hour;
  date->tm_mday = local.tm_mday;
  date->tm_mon = local.tm_mon;
  date->tm_year = local.tm_year;
  date->tm_wday = local.tm_wday;
  date->tm_yday = local.tm_yday;
  date->tm_isdst = local.tm_isdst;
  return true;
}

}  // namespace

Datum GetKeepDate(int32_t DaysBack, int64_t now) {
  Datum date;
  DateAt(now - int64_t{DaysBack} * 86400, &date);
  return date;
}

Datum LocalDateAt(int64_t seconds) {
  Datum date;
  if (!DateAt(seconds, &date)) date.tm_mon = -1;
  return date;
}

namespace {

int32_t DaysInMonth(int32_t month, int64_t year) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 1 && leap ? 29 : kDays[month];
}

}  // namespace

Datum NextDay(const Datum& date) {
  Datum next = date;
  if (date.tm_mon < 0 || date.tm_mon > 11) return next;
  if (date.tm_mday < DaysInMonth(date.tm_mon, int64_t{date.tm_year} + 1900)) {
    ++next.tm_mday;
  } else if (date.tm_mon < 11) {
    next.tm_mday = 1;
    ++next.tm_mon;
  } else {
    next.tm_mday = 1;
    next.tm_mon = 0;
    ++next.tm_year;
  }
  return next;
}

bool Newer(const Datum& Date1, const Datum& Date2) {
  if (Date1.tm_year != Date2.tm_year) return Date1.tm_year > Date2.tm_year;
  if (Date1.tm_mon != Date2.tm_mon) return Date1.tm_mon > Date2.tm_mon;
  return Date1.tm_mday > Date2.tm_mday;
}
