// DateLayout: where a date stands in a log line, compiled from an entry's
// date pattern. The directives %d (day), %m (month as a number), %M (month
// as a name), %y (two-digit year) and %Y (four-digit year) each stand for
// two columns of a log line, every other character for one. The text before
// the pattern's first blank is the recognition prefix of dated lines; a
// prefix that holds a directive is no literal text, and dated lines are then
// recognised by the shape of the pattern (see BeginsDatedBlock).
//
// A pattern may begin with %* and literal text, the anchor: everything from
// there up to the next '%'. The columns of the rest of the pattern, and the
// prefix, then count from the first occurrence of the anchor in a line,
// starting with the anchor itself (see AnchorAt); a line that does not hold
// the anchor has no date. %* anywhere else, or without text after it, is a
// directive that is not allowed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One column of a line that a dated line must match.
struct ColumnCheck {
  enum Kind : uint8_t { kDigit, kLetter, kByte };
  int32_t column = 0;
  Kind kind = kByte;
  char byte = 0;  // for kByte: the byte the line must hold there
};

struct DateLayout {
  bool DateJedeZeile = false;    // every line that is not blank carries a date
  bool NumMonth = false;         // month as a number (else as a name)
  bool LongYear = false;         // four-digit year
  std::string DateRecognizeStr;  // lines that open a dated block begin with this
  std::string Anchor;            // columns count from its first occurrence; empty: none
  int32_t DayOffset = 0;
  int32_t MonthOffset = 0;
  int32_t YearOffset = 0;  // -1: the pattern has no year
  // Set when the prefix holds a directive: both columns of each numeric
  // directive hold digits (letters for %M), and every other character of
  // the pattern that is neither a letter, a digit nor a blank stands at its
  // column. Empty when the prefix is literal text.
  std::vector<ColumnCheck> DatedShape;
  // The pattern compiled last, as written: what the messages name.
  std::string DateInfo;
};

// Compiles `DateInfo` into `layout`: the anchor, the prefix, its shape, year
// column and year width are set anew; day and month columns and the month kind change
// only where the pattern has their directive. On a directive other than the
// five (and a %* that opens the pattern with text after it) it gives false
// and stores the character after the '%' ('\0' at the end of the pattern)
// in `bad_directive`; the caller reports it and ends the run.
bool ParseDateInfo(std::string_view DateInfo, DateLayout& layout, char* bad_directive = nullptr);

// Where the columns of a line's text (without its line end) count from: 0
// for a layout without an anchor, else the position of the anchor's first
// occurrence in `text`, or kNoAnchor when `text` does not hold it.
inline constexpr size_t kNoAnchor = std::string_view::npos;
size_t AnchorAt(std::string_view text, const DateLayout& layout);

// Whether a line's text (without its line end, from where its columns count)
// opens a dated block: it
// begins with the literal prefix, or, for a prefix that holds a directive,
// it has the shape of the pattern.
bool BeginsDatedBlock(std::string_view text, const DateLayout& layout);
