/*
 * Classifies and folds single bytes by fixed ASCII comparisons, so the results never depend on the
 * locale. The two string functions apply these byte tests.
 */
#include "common/ascii_text.h"

#include <algorithm>

namespace common {

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  // The sizes must match first, since std::equal reads text.size() bytes of `word`.
  return text.size() == word.size() &&
         std::equal(text.begin(), text.end(), word.begin(),
                    [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

std::string StripTrailingWhiteSpace(std::string_view text) {
  size_t len = text.size();
  while (len > 0 && IsWhiteSpace(text[len - 1])) --len;
  return std::string(text.substr(0, len));
}

}  // namespace common
