// Shared fixtures of the date tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "dates/date_layout.h"
#include "dates/datum.h"

// A date of the examples: day, month 1..12, full year.
inline dates::Datum Day(int32_t day, int32_t month, int64_t year) {
  return dates::Datum{.day = day, .month = month, .year = year};
}

// An unreadable date, in tables of expected dates.
inline constexpr std::optional<dates::Datum> kUnreadable = std::nullopt;

// The reference date of the examples: 15 March 1994.
inline dates::Datum Reference() {
  return Day(15, 3, 1994);
}

// Dates in test messages as day.month.year.
inline void PrintTo(const dates::Datum& date, std::ostream* out) {
  *out << date.day << '.' << date.month << '.' << date.year;
}

// The layout a pattern compiles to; the pattern must be a good one.
inline dates::DateLayout Compile(const std::string& pattern) {
  dates::DateLayout layout;
  EXPECT_TRUE(dates::ParseDateInfo(pattern, layout)) << pattern;
  return layout;
}
