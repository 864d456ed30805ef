// Dates from the clock and the comparison of dates by calendar day. Local
// time is the given Env's (os::Env::LocalTime).
#pragma once

#include <cstdint>
#include <optional>

#include "dates/datum.h"
#include "platform/env.h"

namespace dates {

// The local calendar date of the instant `DaysBack` times 86400 seconds
// before `now` (seconds since the epoch; negative `DaysBack`: after it);
// kDayZero for an instant that has no local date. The count is 64-bit, so
// no day count of the signed 32-bit range overflows it.
Datum GetKeepDate(os::Env& env, int32_t DaysBack, int64_t now);

// The local calendar date of the instant `seconds` (since the epoch); none
// when it has none.
std::optional<Datum> LocalDateAt(os::Env& env, int64_t seconds);

// The calendar day after `date` (leap years by the Gregorian rules); a date
// whose month is not 1..12 is given back as it is.
Datum NextDay(const Datum& date);

// True when Date1 lies on a later calendar day than Date2: years, then
// months, then days compared as numbers, without normalisation.
bool Newer(const Datum& Date1, const Datum& Date2);

}  // namespace dates
