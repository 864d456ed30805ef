#include "trim/date_messages.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"
#include "textio/block_reader.h"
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
  const int64_t stop = line.end - (line.has_line_feed ? 1 : 0);
  textio::BlockReader blocks(fd, line.offset + static_cast<int64_t>(line.text.size()), stop,
                             scratch);
  while (std::optional<std::string_view> part = blocks.Next()) {
    // A CR right before the line feed belongs to the line end.
    const bool last = blocks.offset() + static_cast<int64_t>(part->size()) == stop;
    if (last && line.has_line_feed && !part->empty() && part->back() == '\r') {
      part->remove_suffix(1);
    }
    Say(*part);
  }
}

void SayUndatedLine(int64_t number, const textio::ScannedLine& line,
                    const std::optional<std::string>& pattern) {
  constexpr size_t kShown = 200;
  std::string detail = "Zeile " + std::to_string(number) + " des LogFiles, Datum nicht lesbar: ";
  detail.append(line.text.substr(0, kShown));
  if (line.text.size() > kShown || !line.complete) detail += " ...";
  if (pattern) {
    detail += "; das Datumsformat \"" + *pattern +
              "\" liest es (ein Jahr mit vier Ziffern braucht zwei Füllzeichen nach %Y)";
  }
  SayDetail(detail);
}

void SayNoDatedLine(const DateLayout& layout) {
  if (layout.DateJedeZeile) {
    SayDetail("keine Zeile des LogFiles hat ein Datum");
  } else if (!layout.Anchor.empty()) {
    SayDetail("keine Zeile des LogFiles hat ab dem ersten \"" + layout.Anchor +
              "\" ein Datum nach dem Datumsformat");
  } else if (layout.DatedShape.empty()) {
    SayDetail("keine Zeile des LogFiles beginnt mit \"" + layout.DateRecognizeStr + "\"");
  } else {
    SayDetail("keine Zeile des LogFiles beginnt mit einem Datum nach dem Datumsformat");
  }
}
