// Reading a decimal number from text as the C library's conversion of text
// to an integer does: white space (IsWhiteSpace) skipped, one
// optional sign, then digits up to the first character that is not one.
// The one grammar of numbers for the configuration reader, the date reader
// and the date cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

struct DecimalScan {
  // The number, clamped to the signed 64-bit range; none when no digit
  // follows the white space and the sign.
  std::optional<int64_t> value;
  // Where the scan stopped: the index of the first byte after the white
  // space, the sign and the digits (text.size() when it ran to the end).
  size_t end = 0;
};

// Scans the number at the start of `text`.
DecimalScan ReadDecimal(std::string_view text);

// `value` clamped to the signed 32-bit range.
int32_t ClampToInt32(int64_t value);

}  // namespace common
