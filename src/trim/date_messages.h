// The date trimmer's messages about the dates of a log: the month message
// for a month name that is not known, and the detail lines for a line whose
// date cannot be read and for a log without a dated line. They print to the
// console (common/console.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dates/date_layout.h"
#include "dates/read_date.h"
#include "textio/line_scanner.h"

// "Fehlerhafte Datumsangabe:", the month's text and what `say_rest` writes
// after it (the rest of a line of which only the head was read; not called
// for an empty text), a line feed where the month shows the line's, then
// " ! Konnte Monat nicht entziffern ! Abbruch ..." and a line end.
void SayMonthNotReadable(const UnknownMonth& month, const std::function<void()>& say_rest);

// Writes the bytes of the line `line` of the log `fd` after its head (the
// text the scanner kept), without its line end: what the month message
// adds for a long line. Stops early, silently, where a read fails.
void SayRestOfLine(int fd, const textio::ScannedLine& line);

// The detail line for the line `number` of the log, whose date cannot be
// read: the line's first 200 bytes, " ..." after a longer one, and a
// pattern that would read it where there is one (dates/pattern_hint.h).
void SayUndatedLine(int64_t number, const textio::ScannedLine& line,
                    const std::optional<std::string>& pattern = std::nullopt);

// The detail line for a log without a dated line, by what dated lines
// would look like under `layout` (with an anchor: what follows its first
// occurrence).
void SayNoDatedLine(const DateLayout& layout);
