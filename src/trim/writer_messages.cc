/*
 * Prints the refusal as a fixed line and a detail line, which is built up in one string with a
 * capped list of processes.
 */
#include "trim/writer_messages.h"

#include <string>

#include "common/console.h"

namespace {
constexpr std::string_view kMsgWriterWithoutAppend =
    "LogFile ist ohne O_APPEND zum Schreiben geöffnet, Kürzen hinterließe Nullbytes ! Abbruch ...";
constexpr std::string_view kRemedy =
    "; der Schreiber muss das LogFile zum Anhängen öffnen (>> statt >, O_APPEND) oder nach dem "
    "Kürzen neu gestartet werden";
constexpr size_t kNamedAtMost = 5;

// A command name on one line: its control bytes as '?'.
std::string Printable(std::string_view command) {
  std::string shown(command);
  for (char& c : shown) {
    // Where char is signed, the bytes of UTF-8 letters (0x80 and up) would be negative, compare
    // below 0x20 and turn into '?' without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return shown;
}
}  // namespace

void SayWritersWithoutAppend(std::string_view log_path,
                             const std::vector<os::ProcessName>& writers) {
  SayLine(kMsgWriterWithoutAppend);
  std::string detail = std::string(log_path) + ": geöffnet von ";
  for (size_t i = 0; i < writers.size() && i < kNamedAtMost; ++i) {
    if (i > 0) detail += ", ";
    detail += "PID " + std::to_string(writers[i].pid) + " (" + Printable(writers[i].command) + ")";
  }
  // Seven writers give five names and "und 2 weitere"; exactly five give no such tail.
  if (writers.size() > kNamedAtMost) {
    detail += " und " + std::to_string(writers.size() - kNamedAtMost) + " weitere";
  }
  detail += kRemedy;
  SayDetail(detail);
}
