#include "dates/keep_date.h"

#include <ctime>

#include "platform/file_system.h"

Datum GetKeepDate(int32_t DaysBack, Clock clock) {
  int64_t instant = clock() - int64_t{DaysBack} * 86400;
  struct tm local {};
  Datum date;
  if (!os::LocalTime(instant, &local)) return date;
  date.tm_sec = local.tm_sec;
  date.tm_min = local.tm_min;
  date.tm_hour = local.tm_hour;
  date.tm_mday = local.tm_mday;
  date.tm_mon = local.tm_mon;
  date.tm_year = local.tm_year;
  date.tm_wday = local.tm_wday;
  date.tm_yday = local.tm_yday;
  date.tm_isdst = local.tm_isdst;
  return date;
}

boolean Newer(const Datum& Date1, const Datum& Date2) {
  if (Date1.tm_year != Date2.tm_year) return Date1.tm_year > Date2.tm_year ? TRUE : FALSE;
  if (Date1.tm_mon != Date2.tm_mon) return Date1.tm_mon > Date2.tm_mon ? TRUE : FALSE;
  return Date1.tm_mday > Date2.tm_mday ? TRUE : FALSE;
}
