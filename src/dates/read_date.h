// Reading the date of a log line by the date layout.
//
// A line is given as its text without the line feed (`text`) and whether it
// had one. Each field is read at its column as a decimal number is read from
// text: white space skipped, one optional sign, then digits up to the first
// non-digit (no digits: 0); a field whose column lies at or past the end of
// the text reads as empty. A tm_mon below 0 in the result marks an
// unreadable date: a month name that is not known, or a day outside 1 to 31
// or a month outside 1 to 12.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/standard.h"
#include "dates/date_layout.h"

// For a line of which only the head is at hand: writes the rest of the
// line's text (the bytes after the head, without the line end) to the
// console, so that the month message can show the whole line.
using RestOfLineWriter = std::function<void()>;

// The number at `column` of `text`, clamped to the signed 32-bit range.
int32_t NumberAt(std::string_view text, int64_t column);

// The month number (1..12) of the month name at the start of `MonthStr`,
// compared by its first three letters ignoring case. On an unknown name it
// prints the month message, which shows `MonthStr`, the rest written by
// `rest` and the line feed when the line had one, and ends with a line end;
// it gives -1.
int32_t GetWrittenMonth(std::string_view MonthStr, bool has_line_feed,
                        const RestOfLineWriter* rest = nullptr);

// The date of one line. Without a year in the layout the year comes from
// `AktDate`: the reference year, or the year before for a day after the
// reference's month and day, except that the day after the reference is
// that day (a clock a little ahead). A two-digit year 00..68 means
// 2000..2068.
Datum ReadDate(std::string_view text, bool has_line_feed, const DateLayout& layout,
               const Datum& AktDate, const RestOfLineWriter* rest = nullptr);

// How many leading bytes of `text` decide the date that ReadDate reads from
// it: every field's number up to and including the byte that ends it, and
// three letters of a month name. Another text that begins with the same
// bytes (and is at least as long) has the same date. SIZE_MAX when the date
// depends on where the text ends (a field runs to the end, or lies past it).
size_t DateSpan(std::string_view text, const DateLayout& layout);
