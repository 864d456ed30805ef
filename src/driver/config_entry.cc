#include "driver/config_entry.h"

#include <algorithm>
#include <limits>

#include "common/ascii_text.h"
#include "common/decimal_number.h"

void ExtractFields(std::string_view line, EntryFields& fields) {
  std::string* targets[] = {&fields.LogFileName, &fields.JedeZeile, &fields.CType};
  size_t pos = 0;
  for (std::string* target : targets) {
    size_t comma = line.find(',', pos);
    size_t stop = comma == std::string_view::npos ? line.size() : comma;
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
  return line.substr(first + 1, last - first - 1);
}

std::optional<EntryNumber> NumberAfterPattern(std::string_view line) {
  size_t last = line.rfind('"');
  if (last == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(last + 1);
  if (rest.empty() || rest[0] != ',') return std::nullopt;
  rest.remove_prefix(1);
  DecimalScan scan = ReadDecimal(rest);
  if (!scan.value) return std::nullopt;
  return EntryNumber{*scan.value, rest.substr(scan.end)};
}

int64_t WithSizeUnit(const EntryNumber& number) {
  std::string_view rest = number.rest;
  if (rest.empty()) return number.value;
  int power;
  switch (LowerAscii(rest[0])) {
    case 'k':
      power = 1;
      break;
    case 'm':
      power = 2;
      break;
    case 'g':
      power = 3;
      break;
    default:
      return number.value;
  }
  const int64_t base = rest.size() > 1 && LowerAscii(rest[1]) == 'b' ? 1000 : 1024;
  int64_t value = number.value;
  for (int i = 0; i < power; ++i) {
    if (value > std::numeric_limits<int64_t>::max() / base)
      return std::numeric_limits<int64_t>::max();
    if (value < std::numeric_limits<int64_t>::min() / base)
      return std::numeric_limits<int64_t>::min();
    value *= base;
  }
  return value;
}

std::optional<std::string_view> OptionsAfterNumber(const EntryNumber& number, CutType kind) {
  std::string_view rest = number.rest;
  if (kind != ByDate && !rest.empty()) {
    // The unit that WithSizeUnit reads: K, M or G, and a B after it.
    const char unit = LowerAscii(rest[0]);
    if (unit == 'k' || unit == 'm' || unit == 'g') {
      rest.remove_prefix(rest.size() > 1 && LowerAscii(rest[1]) == 'b' ? 2 : 1);
    }
  }
  if (rest.empty() || rest[0] != ',') return std::nullopt;
  return rest.substr(1);
}
