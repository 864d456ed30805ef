// Datum: the date record that the dates give and the trimmers compare and
// print.
#pragma once

#include <cstdint>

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
