// Console output: every text of the program goes to standard output as
// bytes (UTF-8 texts; names as the bytes they are), nothing to standard error.
#pragma once

#include <string_view>

namespace common {

// Writes the bytes as they are.
void Say(std::string_view text);

// Writes the bytes followed by one line end.
void SayLine(std::string_view text);

// A detail line under a message: two blanks, the detail in parentheses,
// a line end.
void SayDetail(std::string_view detail);

// printf-style output of a text with placeholders.
void SayFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace common
