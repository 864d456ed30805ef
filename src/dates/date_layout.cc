/*
 * Compiles a date pattern into column numbers and column checks, then applies them to lines.
 * ParseDateInfo fills the layout, AnchorAt finds where a line's columns start, and
 * BeginsDatedBlock tests the text from there on. That test uses either the compiled shape or the
 * literal prefix, depending on whether DatedShape is empty.
 */
#include "dates/date_layout.h"

#include <string.h>

namespace {

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

void AddDirectiveColumns(std::vector<ColumnCheck>& shape, int32_t column, char directive) {
  ColumnCheck::Kind kind = directive == 'M' ? ColumnCheck::kLetter : ColumnCheck::kDigit;
  shape.push_back({column, kind, 0});
  shape.push_back({column + 1, kind, 0});
}

}  // namespace

// A false result leaves `layout` partly overwritten: anchor, prefix and year are already reset,
// and directives before the bad one have set their columns.
bool ParseDateInfo(std::string_view DateInfo, DateLayout& layout, char* bad_directive) {
  layout.Anchor.clear();
  if (DateInfo.starts_with("%*")) {
    DateInfo.remove_prefix(2);
    // The anchor is only looked at here, not removed, so its characters take up columns in the
    // loop below. In "%*app: %d" the anchor is "app: " and the day stands at column 5.
    const std::string_view anchor = DateInfo.substr(0, DateInfo.find('%'));
    if (anchor.empty()) {
      if (bad_directive != nullptr) *bad_directive = '*';
      return false;
    }
    layout.Anchor = std::string(anchor);
  }
  const std::string_view prefix = DateInfo.substr(0, DateInfo.find(' '));
  layout.DateRecognizeStr = std::string(prefix);
  // Reset because the pattern may have no year, and ReadDate takes -1 as the sign to infer one.
  layout.YearOffset = -1;
  layout.LongYear = false;
  layout.DatedShape.clear();
  layout.DateInfo = std::string(DateInfo);
  std::vector<ColumnCheck> shape;
  int32_t OffsetCount = 0;
  for (size_t i = 0; i < DateInfo.size(); ++i) {
    if (DateInfo[i] != '%') {
      char c = DateInfo[i];
      // Letters, digits and blanks only fill a column and go unchecked. In "%Yxx-%m-%d" the x's
      // cover the last two digits of the year, while '-' must stand at columns 4 and 7.
      if (!IsLetter(c) && !IsDigit(c) && c != ' ')
        shape.push_back({OffsetCount, ColumnCheck::kByte, c});
      ++OffsetCount;
      continue;
    }
    char directive = i + 1 < DateInfo.size() ? DateInfo[i + 1] : '\0';
    switch (directive) {
      case 'd':
        layout.DayOffset = OffsetCount;
        break;
      case 'm':
        layout.MonthOffset = OffsetCount;
        layout.NumMonth = true;
        break;
      case 'M':
        layout.MonthOffset = OffsetCount;
        layout.NumMonth = false;
        break;
      case 'y':
        layout.YearOffset = OffsetCount;
        layout.LongYear = false;
        break;
      case 'Y':
        layout.YearOffset = OffsetCount;
        layout.LongYear = true;
        break;
      default:
        if (bad_directive != nullptr) *bad_directive = directive;
        return false;
    }
    AddDirectiveColumns(shape, OffsetCount, directive);
    OffsetCount += 2;
    // Skips the directive's letter, which takes no column of its own.
    ++i;
  }
  // The shape covers the whole pattern, also behind its first blank, but is kept only when the
  // prefix holds a directive.
  if (prefix.find('%') != std::string_view::npos) layout.DatedShape = std::move(shape);
  return true;
}

size_t AnchorAt(std::string_view text, const DateLayout& layout) {
  if (layout.Anchor.empty()) return 0;
  if (text.size() < layout.Anchor.size()) return kNoAnchor;
  const void* found = memmem(text.data(), text.size(), layout.Anchor.data(), layout.Anchor.size());
  return found == nullptr ? kNoAnchor
                          : static_cast<size_t>(static_cast<const char*>(found) - text.data());
}

bool BeginsDatedBlock(std::string_view text, const DateLayout& layout) {
  // substr shortens at the end of the text, so a line shorter than the prefix never matches, while
  // an empty prefix matches every line.
  if (layout.DatedShape.empty())
    return text.substr(0, layout.DateRecognizeStr.size()) == layout.DateRecognizeStr;
  for (const ColumnCheck& check : layout.DatedShape) {
    if (check.column < 0 || static_cast<size_t>(check.column) >= text.size()) return false;
    char c = text[static_cast<size_t>(check.column)];
    switch (check.kind) {
      case ColumnCheck::kDigit:
        if (!IsDigit(c)) return false;
        break;
      case ColumnCheck::kLetter:
        if (!IsLetter(c)) return false;
        break;
      case ColumnCheck::kByte:
        if (c != check.byte) return false;
        break;
    }
  }
  return true;
}
