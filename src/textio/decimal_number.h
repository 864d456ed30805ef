// Reading a decimal number from text as the C library's conversion of text
// to an integer does: white space (blank, tab, LF, CR, VT, FF) skipped, one
// optional sign, then digits up to the first character that is not one. The
// value is clamped to the signed 32-bit range.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace textio {

// The white space that number reading skips.
bool IsNumberSpace(char c);

// The number at the start of `text`; none when no digit follows the white
// space and the sign.
std::optional<int32_t> ReadDecimal(std::string_view text);

}  // namespace textio
