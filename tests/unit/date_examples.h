// Shared fixtures of the date tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dates/date_layout.h"
#include "dates/datum.h"

// The reference date of the examples: 15 March 1994.
inline Datum Reference() {
  Datum date;
  date.tm_mday = 15;
  date.tm_mon = 2;
  date.tm_year = 94;
  return date;
}

// The layout a pattern compiles to; the pattern must be a good one.
inline DateLayout Compile(const std::string& pattern) {
  DateLayout layout;
  EXPECT_TRUE(ParseDateInfo(pattern, layout)) << pattern;
  return layout;
}
