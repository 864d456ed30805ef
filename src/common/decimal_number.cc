/*
 * Scans white space, a sign and digits in one pass and saturates instead of overflowing.
 */
#include "common/decimal_number.h"

#include <algorithm>
#include <limits>

#include "common/ascii_text.h"

namespace common {

DecimalScan ReadDecimal(std::string_view text) {
  DecimalScan scan;
  size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || text[i] < '0' || text[i] > '9') {
    // Without a digit, `end` still lies behind the blanks and the sign: " +x" gives 2.
    scan.end = i;
    return scan;
  }
  // Magnitudes are summed as negative numbers, which reach the lowest value.
  constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // Tests before multiplying, so nothing overflows. At -922337203685477580 a digit 8 still fits
    // and a 9 gives kLowest, which further digits keep while the scan runs on to their end.
    value = value < (kLowest + digit) / 10 ? kLowest : value * 10 - digit;
  }
  scan.end = i;
  // kLowest has no positive counterpart, so negating it would overflow.
  scan.value = negative ? value : (value == kLowest ? std::numeric_limits<int64_t>::max() : -value);
  return scan;
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace common
