/*
 * Gathers the digits in 64 bits and narrows them at the end, so an outsized number saturates
 * instead of wrapping.
 */
#include "textio/decimal_number.h"

#include <algorithm>
#include <limits>

namespace textio {

bool IsNumberSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::optional<int32_t> ReadDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsNumberSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  constexpr int64_t kLimit = int64_t{1} << 40;  // far beyond the 32-bit range
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Capped at every digit, the product stays below 2^44 however long the text: 99999999999999
    // stops at 2^40 and ends as 2147483647.
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  // Negated before clamping, so that -2147483648 comes out exact.
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace textio
