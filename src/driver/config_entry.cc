/*
 * Splits an entry line by two independent scans: the first three fields by commas from the front,
 * the pattern and number by the outermost quotes, so a comma inside the pattern cannot shift the
 * number.
 */
#include "driver/config_entry.h"

#include "common/ascii_text.h"

void ExtractFields(std::string_view line, EntryFields& fields) {
  std::string* targets[] = {&fields.LogFileName, &fields.JedeZeile, &fields.CType};
  size_t pos = 0;
  for (std::string* target : targets) {
    size_t comma = line.find(',', pos);
    size_t stop = comma == std::string_view::npos ? line.size() : comma;
    // In `a,,ByDate` the second comma stands at `pos`, so the scan ends and the kind keeps its
    // earlier value too.
    if (stop == pos) return;  // an empty field
    target->assign(line.substr(pos, stop - pos));
    if (comma == std::string_view::npos) return;
    pos = comma + 1;
  }
}

std::optional<CutType> KindOf(std::string_view CType) {
  if (EqualsIgnoringCase(CType, "ByDate")) return ByDate;
  if (EqualsIgnoringCase(CType, "ByLines")) return ByLines;
  if (EqualsIgnoringCase(CType, "ByBytes")) return ByBytes;
  return std::nullopt;
}

bool EveryLineDated(std::string_view JedeZeile) {
  return EqualsIgnoringCase(JedeZeile, "yes");
}

std::optional<std::string_view> DatePatternOf(std::string_view line) {
  size_t first = line.find('"');
  size_t last = line.rfind('"');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  // Two adjacent quotes give an empty pattern, not none.
  return line.substr(first + 1, last - first - 1);
}

std::optional<std::string_view> NumberFieldOf(std::string_view line) {
  size_t last = line.rfind('"');
  // One quote is enough here, unlike in DatePatternOf.
  if (last == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(last + 1);
  if (rest.empty() || rest[0] != ',') return std::nullopt;
  return rest.substr(1);
}
