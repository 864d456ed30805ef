#include "common/console.h"

#include <cstdarg>
#include <cstdio>

namespace common {

void Say(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

void SayLine(std::string_view text) {
  Say(text);
  std::fputc('\n', stdout);
}

void SayDetail(std::string_view detail) {
  Say("  (");
  Say(detail);
  Say(")\n");
}

void SayFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
}

}  // namespace common
