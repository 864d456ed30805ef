/*
 * Builds a wider variant of the pattern and offers it only after compiling it and reading the line
 * with it. The cheap test for four digits under the year column comes first and turns away other
 * lines.
 */
#include "dates/pattern_hint.h"

#include "dates/read_date.h"

namespace {

// Whether `text` holds four digits from `column` on.
bool FourDigitsAt(std::string_view text, int64_t column) {
  if (column < 0 || static_cast<size_t>(column) + 4 > text.size()) return false;
  for (size_t i = 0; i < 4; ++i) {
    const char c = text[static_cast<size_t>(column) + i];
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> PatternThatReads(std::string_view text, bool has_line_feed,
                                            const DateLayout& layout, const Datum& AktDate) {
  // A pattern without a year has the column -1, which FourDigitsAt refuses.
  if (!layout.LongYear || !FourDigitsAt(text, layout.YearOffset)) return std::nullopt;
  // Two filler characters after each %Y that has none.
  const std::string_view pattern = layout.DateInfo;
  std::string widened;
  bool changed = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    widened += pattern[i];
    if (pattern[i] != '%' || i + 1 >= pattern.size()) continue;
    // Copies the directive's letter together with its '%', so the loop never takes it for plain
    // text.
    widened += pattern[++i];
    if (pattern[i] == 'Y' && pattern.substr(i + 1, 2) != "xx") {
      widened += "xx";
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  // A copy leaves the caller's layout alone and keeps day and month columns that the pattern does
  // not set.
  DateLayout candidate = layout;
  if (!ParseDateInfo(widened, candidate)) return std::nullopt;
  // Checked again because an earlier widened %Y shifts the columns behind it by two.
  if (!FourDigitsAt(text, candidate.YearOffset)) return std::nullopt;
  if (!ReadDate(text, has_line_feed, candidate, AktDate).date) return std::nullopt;
  return widened;
}
