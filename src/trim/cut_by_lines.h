// CutItByLines: keeps the last `Lines` lines of a log. A line is the bytes
// up to and including a line feed; a last line without one counts. Prints the old and new line
// counts and the pack rate; the log is rewritten only when a line was cut.
#pragma once

#include <cstdint>
#include <string_view>

int32_t CutItByLines(std::string_view FileName, int64_t Lines);
