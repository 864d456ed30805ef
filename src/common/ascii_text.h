// The byte classes of the program's texts, in one place: the white space
// that numbers skip and names lose at their end, and the letters A to Z
// folded to lower case. Bytes of 0x80 and above are never letters or
// white space.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Blank, tab, LF, CR, VT and FF.
bool IsWhiteSpace(char c);

// 'A' to 'Z' as 'a' to 'z'; every other byte as it is.
char LowerAscii(char c);

// The whole of `text` equals `word`, the letters A to Z taken as equal to
// their lower-case forms.
bool EqualsIgnoringCase(std::string_view text, std::string_view word);

// `text` without the white space at its end (a log path as it is opened).
std::string StripTrailingWhiteSpace(std::string_view text);

}  // namespace common
