// The statistics lines the trimmers print. Labels are padded so that the
// colon stands in the 39th column.
#pragma once

#include <cstdint>
#include <string>

#include "dates/datum.h"

namespace trim {

// The share cut, in percent, as the program reports it: the quotient taken
// in double precision, rounded to single precision, truncated toward zero;
// 0 for an empty log.
int64_t PackRatePercent(int64_t cut, int64_t total);

// "PackRate (Zeilen von/Zeilen gelöscht) : cut/total (p%)" and a blank line.
void PrintLinePackRate(int64_t cut, int64_t total);

// "PackRate (Bytes von/Bytes gelöscht)   : cut/total (p%)" and a blank line.
void PrintBytePackRate(int64_t cut, int64_t total);

// A date as the report prints it: day.month.year, day and month without
// leading zeros and the year as two digits, its place within its century
// (26.11.26, 1.1.00; the year -1994 as 06).
std::string DateText(const dates::Datum& date);

// A statistics line for a date: the label, then day.month.year with the
// rest as DateText.
void PrintDateLine(const char* label, const dates::Datum& date);

}  // namespace trim
