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

std::string_view FieldAt(std::string_view text, int64_t column) {
  if (column < 0 || static_cast<uint64_t>(column) >= text.size()) return {};
  return text.substr(static_cast<size_t>(column));
}

}  // namespace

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

DateReading ReadDate(std::string_view text, bool has_line_feed, const DateLayout& layout,
                     const Datum& AktDate) {
  DateReading reading;
  Datum& date = reading.date;
  if (text.empty() && !has_line_feed) return reading;  // the empty text: day 0, month 0, year 0
  date.tm_mday = NumberAt(text, layout.DayOffset);
  if (layout.NumMonth) {
    date.tm_mon = ClampToInt32(int64_t{NumberAt(text, layout.MonthOffset)} - 1);
  } else {
    std::string_view month = FieldAt(text, layout.MonthOffset);
    std::optional<int32_t> number = MonthOfName(month);
    if (number) {
      date.tm_mon = *number - 1;
    } else {
      date.tm_mon = -2;
      // The line feed belongs to the message only where the month column
      // lies inside the line or on its line feed.
      bool shows_line_feed = has_line_feed && layout.MonthOffset >= 0 &&
                             static_cast<uint64_t>(layout.MonthOffset) <= text.size();
      reading.unknown_month = UnknownMonth{month, shows_line_feed};
    }
  }
  if (layout.YearOffset == -1) {
    const Datum tomorrow = NextDay(AktDate);
    bool after_reference = date.tm_mon > AktDate.tm_mon ||
                           (date.tm_mon == AktDate.tm_mon && date.tm_mday > AktDate.tm_mday);
    if (date.tm_mon == tomorrow.tm_mon && date.tm_mday == tomorrow.tm_mday) {
      date.tm_year = tomorrow.tm_year;  // a clock a little ahead, not a day of last year
    } else {
      date.tm_year = after_reference ? AktDate.tm_year - 1 : AktDate.tm_year;
    }
  } else {
    int32_t year = NumberAt(text, layout.YearOffset);
    if (layout.LongYear) {
      date.tm_year = ClampToInt32(int64_t{year} - 1900);
    } else {
      date.tm_year = (year >= 0 && year <= 68) ? year + 100 : year;
    }
  }
  if (date.tm_mday < 1 || date.tm_mday > 31 || date.tm_mon > 11) {
    date.tm_mon = -1;  // no calendar has such a day or month
  }
  return reading;
}

namespace {

size_t NumberSpan(std::string_view text, int64_t column) {
  if (column < 0) return 0;  // reads as empty whatever the text
  if (static_cast<uint64_t>(column) >= text.size()) return kNoDateSpan;
  size_t start = static_cast<size_t>(column);
  size_t end = start + ReadDecimal(text.substr(start)).end;
  return end < text.size() ? end + 1 : kNoDateSpan;
}

}  // namespace

size_t DateSpan(std::string_view text, const DateLayout& layout) {
  size_t span = NumberSpan(text, layout.DayOffset);
  if (span == kNoDateSpan) return kNoDateSpan;
  if (layout.NumMonth) {
    span = std::max(span, NumberSpan(text, layout.MonthOffset));
  } else {
    if (layout.MonthOffset < 0 || static_cast<uint64_t>(layout.MonthOffset) + 3 > text.size()) {
      return kNoDateSpan;
    }
    span = std::max(span, static_cast<size_t>(layout.MonthOffset) + 3);
  }
  if (span == kNoDateSpan) return kNoDateSpan;
  if (layout.YearOffset != -1) span = std::max(span, NumberSpan(text, layout.YearOffset));
  return span;
}
