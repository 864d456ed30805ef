/*
 * Computes the pack rate and formats the statistics lines, which all leave through SayStatistic;
 * nothing here keeps state between calls.
 */
#include "trim/statistics.h"

#include <cstdio>

#include "common/console.h"

int64_t PackRatePercent(int64_t cut, int64_t total) {
  // Without this exit an empty log would give 0/0, a NaN whose conversion to an integer is
  // undefined.
  if (total == 0) return 0;
  // The single-precision step can lift a share to the next whole percent: 999999999 of 1000000000
  // becomes 100, while 2 of 3 gives 66.
  float rate = static_cast<float>(static_cast<double>(cut) / static_cast<double>(total) * 100.0);
  return static_cast<int64_t>(rate);
}

void PrintLinePackRate(int64_t cut, int64_t total) {
  SayStatistic("PackRate (Zeilen von/Zeilen gelöscht) : %lld/%lld (%lld%%)\n\n",
               static_cast<long long>(cut), static_cast<long long>(total),
               static_cast<long long>(PackRatePercent(cut, total)));
}

void PrintBytePackRate(int64_t cut, int64_t total) {
  SayStatistic("PackRate (Bytes von/Bytes gelöscht)   : %lld/%lld (%lld%%)\n\n",
               static_cast<long long>(cut), static_cast<long long>(total),
               static_cast<long long>(PackRatePercent(cut, total)));
}

namespace {

// The year within its century, 0 to 99, for any stored year.
int32_t TwoDigitYear(const Datum& date) {
  // The remainder keeps the sign of the year, so -1994 gives -94, then 6; 2026 gives 26, 126 and
  // again 26.
  return static_cast<int32_t>((date.year % 100 + 100) % 100);
}

}  // namespace

std::string DateText(const Datum& date) {
  char text[48];
  std::snprintf(text, sizeof text, "%d.%d.%02d", date.day, date.month, TwoDigitYear(date));
  return text;
}

void PrintDateLine(const char* label, const Datum& date) {
  SayStatistic("%s: %s\n", label, DateText(date).c_str());
}
