/*
 * Passes each text with its role to one process-wide sink, or to stdout while none is installed.
 * The other output functions end in Say, and the printf-style ones build the whole text first.
 */
#include "common/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

ConsoleSink* g_sink = nullptr;

std::string Formatted(const char* format, va_list args) {
  va_list again;
  // The measuring call uses up its argument list, so the second call needs its own.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  // A format error gives a negative length and ends as an empty text, which Say drops.
  if (length <= 0) return {};
  // One byte more for the NUL that vsnprintf writes; resize cuts it off again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace

ConsoleSink* SetConsoleSink(ConsoleSink* sink) {
  ConsoleSink* before = g_sink;
  g_sink = sink;
  return before;
}

void Say(std::string_view text, TextRole role) {
  if (text.empty()) return;
  if (g_sink != nullptr) {
    g_sink->Write(text, role);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

void SayLine(std::string_view text, TextRole role) {
  Say(text, role);
  Say("\n", role);
}

void SayDetail(std::string_view detail, TextRole role) {
  Say("  (", role);
  Say(detail, role);
  Say(")\n", role);
}

void SayFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Formatted(format, args);
  va_end(args);
  Say(text);
}

void SayStatistic(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Formatted(format, args);
  va_end(args);
  Say(text, TextRole::kStatistic);
}
