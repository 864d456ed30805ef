// Console output: every text of the program goes to standard output as
// bytes (UTF-8 texts; names as the bytes they are), nothing to standard error.
//
// Each text carries its role in the report (TextRole). Without a sink the
// bytes go to standard output at once and the role changes nothing; a sink
// (SetConsoleSink) receives every text with its role instead, so that the
// report of an entry can be held, judged and printed in another form.
#pragma once

#include <cstdint>
#include <string_view>

// What a text is in the report: a message, a detail line or any other text;
// the line that opens an entry ("Bearbeite <log>."); a statistics line (with
// the blank line after a pack rate); a message that ends the run (with its
// detail line).
enum class TextRole : uint8_t { kMessage, kHeading, kStatistic, kEndsRun };

// Receives the texts while it is installed.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  virtual void Write(std::string_view bytes, TextRole role) = 0;
};

// Sends the texts that follow to `sink`, or to standard output for nullptr.
// Gives the sink that was installed before.
ConsoleSink* SetConsoleSink(ConsoleSink* sink);

// Writes the bytes as they are.
void Say(std::string_view text, TextRole role = TextRole::kMessage);

// Writes the bytes followed by one line end.
void SayLine(std::string_view text, TextRole role = TextRole::kMessage);

// A detail line under a message: two blanks, the detail in parentheses,
// a line end.
void SayDetail(std::string_view detail, TextRole role = TextRole::kMessage);

// printf-style output of a text with placeholders.
void SayFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf-style output of a statistics line.
void SayStatistic(const char* format, ...) __attribute__((format(printf, 1, 2)));
