// Shared types of the whole program: the boolean of the program's own
// style and the date record.
#pragma once

#include <cstdint>

enum boolean : uint8_t { FALSE = 0, TRUE = 1 };

// A calendar date with the layout of the broken-down time record. Only
// tm_mday (1..31), tm_mon (0..11) and tm_year (years since 1900) carry
// meaning; a tm_mon below 0 marks a date that could not be read.
struct Datum {
  int32_t tm_sec = 0;
  int32_t tm_min = 0;
  int32_t tm_hour = 0;
  int32_t tm_mday = 0;
  int32_t tm_mon = 0;
  int32_t tm_year = 0;
  int32_t tm_wday = 0;
  int32_t tm_yday = 0;
  int32_t tm_isdst = 0;
};
