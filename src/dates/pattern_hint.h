// A pattern that would read a line whose date the entry's pattern cannot
// read, for the detail line that names the line: where a four-digit year
// stands under a %Y (which reads two columns) without the two filler
// characters after it, the same pattern with "xx" after that %Y
// ("%Y-%m-%d" as "%Yxx-%m-%d"). Only a pattern that reads the line is
// offered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dates/date_layout.h"
#include "dates/datum.h"

// The pattern for the line `text` (without its line feed; `has_line_feed`
// whether it had one), read by `layout` (compiled from layout.DateInfo)
// with the reference date `AktDate`; none when no such pattern reads it.
std::optional<std::string> PatternThatReads(std::string_view text, bool has_line_feed,
                                            const DateLayout& layout, const Datum& AktDate);
