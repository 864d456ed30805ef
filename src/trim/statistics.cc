#include "trim/statistics.h"

#include "driver/console.h"

int64_t PackRatePercent(int64_t cut, int64_t total) {
  if (total == 0) return 0;
  float rate = static_cast<float>(static_cast<double>(cut) / static_cast<double>(total) * 100.0);
  return static_cast<int64_t>(rate);
}

void PrintLinePackRate(int64_t cut, int64_t total) {
  SayFormatted("PackRate (Zeilen von/Zeilen gel\x94scht) : %lld/%lld (%lld%%)\n\n",
               static_cast<long long>(cut), static_cast<long long>(total),
               static_cast<long long>(PackRatePercent(cut, total)));
}

void PrintBytePackRate(int64_t cut, int64_t total) {
  SayFormatted("PackRate (Bytes von/Bytes gel\x94scht)   : %lld/%lld (%lld%%)\n\n",
               static_cast<long long>(cut), static_cast<long long>(total),
               static_cast<long long>(PackRatePercent(cut, total)));
}

void PrintDateLine(const char* label, const Datum& date) {
  SayFormatted("%s: %d.%d.%d\n", label, date.tm_mday, date.tm_mon + 1, date.tm_year);
}
