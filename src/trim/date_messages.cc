#include "trim/date_messages.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/console.h"
#include "platform/whole_io.h"
#include "textio/raw_text.h"

void SayMonthNotReadable(const UnknownMonth& month, const std::function<void()>& say_rest) {
  Say("Fehlerhafte Datumsangabe:");
  if (!month.text.empty()) {
    Say(month.text);
    if (say_rest) say_rest();
  }
  if (month.shows_line_feed) Say("\n");
  Say(" ! Konnte Monat nicht entziffern ! Abbruch ...\n");
}

void SayRestOfLine(int fd, const textio::ScannedLine& line) {
  textio::Scratch scratch;
  int64_t at = line.offset + static_cast<int64_t>(line.text.size());
  int64_t stop = line.end - (line.has_line_feed ? 1 : 0);
  while (at < stop) {
    size_t n = static_cast<size_t>(std::min<int64_t>(stop - at, scratch.size()));
    if (!os::ReadFully(fd, scratch.data(), n, at).ok()) break;
    std::string_view part(scratch.data(), n);
    at += static_cast<int64_t>(n);
    // A CR right before the line feed belongs to the line end.
    if (at == stop && line.has_line_feed && !part.empty() && part.back() == '\r') {
      part.remove_suffix(1);
    }
    Say(part);
  }
}

void SayUndatedLine(int64_t number, const textio::ScannedLine& line) {
  constexpr size_t kShown = 200;
  std::string detail = "Zeile " + std::to_string(number) + " des LogFiles, Datum nicht lesbar: ";
  detail.append(line.text.substr(0, kShown));
  if (line.text.size() > kShown || !line.complete) detail += " ...";
  SayDetail(detail);
}

void SayNoDatedLine(const DateLayout& layout) {
  if (layout.DateJedeZeile == TRUE) {
    SayDetail("keine Zeile des LogFiles hat ein Datum");
  } else if (layout.DatedShape.empty()) {
    SayDetail("keine Zeile des LogFiles beginnt mit \"" + layout.DateRecognizeStr + "\"");
  } else {
    SayDetail("keine Zeile des LogFiles beginnt mit einem Datum nach dem Datumsformat");
  }
}
