// Reading the date of a log line by the date layout.
//
// A line is given as its text without the line feed (`text`) and whether it
// had one. Each field is read at its column as a decimal number is read from
// text: white space skipped, one optional sign, then digits up to the first
// non-digit (no digits: 0); a field whose column lies at or past the end of
// the text reads as empty. A line has no readable date when its month name
// is not known, or its day lies outside 1 to 31 or its month outside 1 to
// 12. Nothing here prints: a month name that is not known is given back
// with its text, for the caller's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dates/date_layout.h"
#include "dates/datum.h"

// The number at `column` of `text`, clamped to the signed 32-bit range.
int32_t NumberAt(std::string_view text, int64_t column);

// The month number (1..12) of the month name at the start of `MonthStr`,
// compared by its first three letters ignoring case; none for a text that
// names no month.
std::optional<int32_t> MonthOfName(std::string_view MonthStr);

// A month name that is not known, as the month message shows it: the text
// from the month column to the end of the text at hand (for a line of
// which only the head is at hand, the rest of the line follows it), and
// whether the line's line feed belongs to it (the line has one, and the
// month column lies inside the line or on its line feed).
struct UnknownMonth {
  std::string_view text;
  bool shows_line_feed = false;
};

// What ReadDate found in a line: the date (none when it is unreadable), and
// a month name that is not known. `unknown_month` points into the text that
// was read.
struct DateReading {
  std::optional<Datum> date;
  std::optional<UnknownMonth> unknown_month;
};

// The date of one line. Without a year in the layout the year comes from
// `AktDate`: the reference year, or the year before for a day after the
// reference's month and day, except that the day after the reference is
// that day (a clock a little ahead). A two-digit year 00..68 means
// 2000..2068, any other number of a two-digit field counts from 1900. The
// text without line feed and without any byte reads as kDayZero.
DateReading ReadDate(std::string_view text, bool has_line_feed, const DateLayout& layout,
                     const Datum& AktDate);

// How many leading bytes of `text` decide the date that ReadDate reads from
// it: every field's number up to and including the byte that ends it, and
// three letters of a month name. Another text that begins with the same
// bytes (and is at least as long) has the same date. kNoDateSpan when the
// date depends on where the text ends (a field runs to the end, or lies
// past it).
inline constexpr size_t kNoDateSpan = static_cast<size_t>(-1);
size_t DateSpan(std::string_view text, const DateLayout& layout);

// DateSpan for a whole line whose columns count from `at` (AnchorAt, not
// kNoAnchor): the leading bytes of the line that decide its date and hold
// its anchor, so that another line that begins with them has its anchor's
// first occurrence at the same place and the same date. kNoDateSpan where
// DateSpan gives it.
size_t LineDateSpan(std::string_view text, size_t at, const DateLayout& layout);
