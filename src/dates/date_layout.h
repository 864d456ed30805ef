// DateLayout: where a date stands in a log line, compiled from an entry's
// date pattern. The directives %d (day), %m (month as a number), %M (month
// as a name), %y (two-digit year) and %Y (four-digit year) each stand for
// two columns of a log line, every other character for one. The text before
// the pattern's first blank is the recognition prefix of dated lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/standard.h"

struct DateLayout {
  boolean DateJedeZeile = FALSE;  // every line that is not blank carries a date
  boolean NumMonth = FALSE;       // month as a number (else as a name)
  boolean LongYear = FALSE;       // four-digit year
  std::string DateRecognizeStr;   // lines that open a dated block begin with this
  int32_t DayOffset = 0;
  int32_t MonthOffset = 0;
  int32_t YearOffset = 0;  // -1: the pattern has no year
};

// Compiles `DateInfo` into `layout`: the prefix, year column and year width
// are set anew; day and month columns and the month kind change only where
// the pattern has their directive. On a directive other than the five it
// prints the error message and gives false; the caller ends the run.
bool ParseDateInfo(std::string_view DateInfo, DateLayout& layout);
