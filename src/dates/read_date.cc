/*
 * Reads the day, month and year of a line at the columns of a compiled layout, and tells how many
 * leading bytes such a reading depends on. ReadDate gives a date, an unknown month name or
 * neither. DateSpan and LineDateSpan follow the same columns and the same number scan, so a change
 * to how ReadDate reads a field must be made there too.
 */
#include "dates/read_date.h"

#include <algorithm>
#include <array>
#include <limits>

#include "common/ascii_text.h"
#include "common/decimal_number.h"
#include "dates/keep_date.h"

namespace {

struct MonthName {
  const char* prefix;
  int32_t number;
};

constexpr std::array<MonthName, 15> kMonthNames = {{
    {"jan", 1},
    {"feb", 2},
    {"mar", 3},
    {"apr", 4},
    {"may", 5},
    {"mai", 5},
    {"jun", 6},
    {"jul", 7},
    {"aug", 8},
    {"sep", 9},
    {"oct", 10},
    {"okt", 10},
    {"nov", 11},
    {"dec", 12},
    {"dez", 12},
}};

// Every year a date holds lies within the 32-bit numbers of years after
// 1900: a four-digit year field below the lowest of them reads as that year.
constexpr int64_t kLowestYear = int64_t{std::numeric_limits<int32_t>::min()} + 1900;

// A column outside the text gives an empty field, which then reads as no number or no month name.
std::string_view FieldAt(std::string_view text, int64_t column) {
  if (column < 0 || static_cast<uint64_t>(column) >= text.size()) return {};
  return text.substr(static_cast<size_t>(column));
}

}  // namespace

// The number is not limited to two columns: it runs to the first byte that is no digit, and blanks
// and a sign before it count. In "2026-12-16" column 0 gives 2026, column 5 gives 12 and column 4
// gives -12. No digit gives 0, which ReadDate rejects as a day or month.
int32_t NumberAt(std::string_view text, int64_t column) {
  return ClampToInt32(ReadDecimal(FieldAt(text, column)).value.value_or(0));
}

std::optional<int32_t> MonthOfName(std::string_view MonthStr) {
  if (MonthStr.size() < 3) return std::nullopt;
  for (const MonthName& name : kMonthNames) {
    if (LowerAscii(MonthStr[0]) == name.prefix[0] && LowerAscii(MonthStr[1]) == name.prefix[1] &&
        LowerAscii(MonthStr[2]) == name.prefix[2]) {
      return name.number;
    }
  }
  return std::nullopt;
}

// Looks for no anchor itself, so `text` must already begin where the columns count.
DateReading ReadDate(std::string_view text, bool has_line_feed, const DateLayout& layout,
                     const Datum& AktDate) {
  DateReading reading;
  if (text.empty() && !has_line_feed) {
    reading.date = kDayZero;  // the empty text reads as a date, day 0
    return reading;
  }
  const int32_t day = NumberAt(text, layout.DayOffset);
  int32_t month = 0;
  if (layout.NumMonth) {
    month = NumberAt(text, layout.MonthOffset);
  } else {
    std::string_view name = FieldAt(text, layout.MonthOffset);
    std::optional<int32_t> number = MonthOfName(name);
    // Comes before the range check, so an unknown month name is reported even when the day is
    // unusable too.
    if (!number) {
      // The line feed belongs to the message only where the month column
      // lies inside the line or on its line feed.
      bool shows_line_feed = has_line_feed && layout.MonthOffset >= 0 &&
                             static_cast<uint64_t>(layout.MonthOffset) <= text.size();
      reading.unknown_month = UnknownMonth{name, shows_line_feed};
      return reading;
    }
    month = *number;
  }
  if (day < 1 || day > 31 || month < 1 || month > 12) return reading;  // no calendar has them
  Datum date{.day = day, .month = month};
  if (layout.YearOffset == -1) {
    // Without a year, the date is taken as the latest one not after tomorrow. With the reference
    // 31 December 2026, "01-01" is tomorrow and gets 2027, while with 2 January 2027 "12-30" gets
    // 2026.
    const Datum tomorrow = NextDay(AktDate);
    bool after_reference = month > AktDate.month || (month == AktDate.month && day > AktDate.day);
    if (month == tomorrow.month && day == tomorrow.day) {
      date.year = tomorrow.year;  // a clock a little ahead, not a day of last year
    } else {
      date.year = after_reference ? AktDate.year - 1 : AktDate.year;
    }
  } else {
    const int64_t year = NumberAt(text, layout.YearOffset);
    if (layout.LongYear) {
      date.year = std::max(year, kLowestYear);
    } else {
      // 68 gives 2068 and 69 gives 1969. Numbers outside 0 to 68 also count from 1900, so 126
      // gives 2026.
      date.year = (year >= 0 && year <= 68) ? year + 2000 : year + 1900;
    }
  }
  reading.date = date;
  return reading;
}

namespace {

// The span includes the byte that stopped the scan, since a digit there would change the number.
// For "2026-12-16 10" and column 8 the digits end at 10 and the span is 11.
size_t NumberSpan(std::string_view text, int64_t column) {
  if (column < 0) return 0;  // reads as empty whatever the text
  if (static_cast<uint64_t>(column) >= text.size()) return kNoDateSpan;
  size_t start = static_cast<size_t>(column);
  size_t end = start + ReadDecimal(text.substr(start)).end;
  // A number that runs to the end of the text has no such byte, and a longer line could continue
  // it.
  return end < text.size() ? end + 1 : kNoDateSpan;
}

}  // namespace

// The largest span of the three fields counts. kNoDateSpan must compare greater than any real
// span, so that std::max carries it through.
size_t DateSpan(std::string_view text, const DateLayout& layout) {
  size_t span = NumberSpan(text, layout.DayOffset);
  if (span == kNoDateSpan) return kNoDateSpan;
  if (layout.NumMonth) {
    span = std::max(span, NumberSpan(text, layout.MonthOffset));
  } else {
    if (layout.MonthOffset < 0 || static_cast<uint64_t>(layout.MonthOffset) + 3 > text.size()) {
      return kNoDateSpan;
    }
    // MonthOfName looks at three bytes only, so no byte after the name is needed.
    span = std::max(span, static_cast<size_t>(layout.MonthOffset) + 3);
  }
  if (span == kNoDateSpan) return kNoDateSpan;
  if (layout.YearOffset != -1) span = std::max(span, NumberSpan(text, layout.YearOffset));
  return span;
}

// `at` must be a position within the text, because substr throws beyond its end; kNoAnchor has to
// be handled before the call.
size_t LineDateSpan(std::string_view text, size_t at, const DateLayout& layout) {
  const size_t span = DateSpan(text.substr(at), layout);
  if (span == kNoDateSpan) return kNoDateSpan;
  // The anchor's own bytes and those before it count too, since a change there could move its
  // first occurrence. With `at` 5, an anchor of 4 bytes and a date span of 11, the result is 16.
  return std::max(span, layout.Anchor.size()) + at;
}
