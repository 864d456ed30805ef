// Datum: the date record that the dates give and the trimmers compare and
// print.
#pragma once

#include <cstdint>

namespace dates {

// A calendar date: the day of the month (1..31), the month (1..12) and the
// full year. A date read from a log holds its fields as read: a year can be
// any number the year field yields, below the year 0 or far beyond 9999 (a
// two-digit year of a 32-bit field counts from 1900, so the year needs more
// than 32 bits).
struct Datum {
  int32_t day = 0;
  int32_t month = 0;
  int64_t year = 0;

  friend bool operator==(const Datum&, const Datum&) = default;
};

// Day 0 of January 1900: the date of a line without any text, and of an
// instant that has no local date.
inline constexpr Datum kDayZero{.day = 0, .month = 1, .year = 1900};

}  // namespace dates
