#include "driver/entry_number.h"

#include <limits>

#include "common/ascii_text.h"
#include "driver/archive_option.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
  const char lower = LowerAscii(c);
  return lower >= 'a' && lower <= 'z';
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The end of the line: nothing more, or the line feed (a CR right before
// it, or at the very end, belongs to the line end).
bool AtLineEnd(std::string_view rest) {
  if (!rest.empty() && rest[0] == '\r') rest.remove_prefix(1);
  return rest.empty() || rest == "\n";
}

// The factor of a size unit; none for a word that is no unit.
std::optional<uint64_t> UnitFactor(std::string_view word) {
  if (word.empty() || word.size() > 3) return std::nullopt;
  int power;
  switch (LowerAscii(word[0])) {
    case 'k':
      power = 1;
      break;
    case 'm':
      power = 2;
      break;
    case 'g':
      power = 3;
      break;
    case 't':
      power = 4;
      break;
    default:
      return std::nullopt;
  }
  uint64_t base;
  std::string_view tail = word.substr(1);
  if (tail.empty() || EqualsIgnoringCase(tail, "ib")) {
    base = 1024;
  } else if (EqualsIgnoringCase(tail, "b")) {
    base = 1000;
  } else {
    return std::nullopt;
  }
  uint64_t factor = 1;
  for (int i = 0; i < power; ++i) factor *= base;
  return factor;
}

// The run of letters at the start of `text`.
std::string_view LettersAt(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && IsLetter(text[n])) ++n;
  return text.substr(0, n);
}

// `text` up to its first blank, tab or line end.
std::string_view UpToBlank(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && !IsBlank(text[n]) && text[n] != '\n' && !AtLineEnd(text.substr(n))) {
    ++n;
  }
  return text.substr(0, n);
}

EntryNumber Faulty(NumberFault fault, std::string_view text) {
  EntryNumber number;
  number.fault = fault;
  number.text = text;
  return number;
}

std::vector<std::string_view> OptionsOf(std::string_view list) {
  if (!list.empty() && list.back() == '\n') list.remove_suffix(1);
  if (!list.empty() && list.back() == '\r') list.remove_suffix(1);
  std::vector<std::string_view> options;
  for (;;) {
    const size_t comma = list.find(',');
    std::string_view option = list.substr(0, comma);
    while (!option.empty() && IsBlank(option.front())) option.remove_prefix(1);
    while (!option.empty() && IsBlank(option.back())) option.remove_suffix(1);
    if (!option.empty()) options.push_back(option);
    if (comma == std::string_view::npos) return options;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

std::optional<EntryNumber> ReadEntryNumber(std::string_view field, Units units) {
  size_t start = 0;
  while (start < field.size() && IsWhiteSpace(field[start])) ++start;
  const std::string_view from_number = field.substr(start);
  size_t at = 0;
  const bool negative = at < from_number.size() && from_number[at] == '-';
  if (at < from_number.size() && (from_number[at] == '+' || from_number[at] == '-')) ++at;
  if (at >= from_number.size() || !IsDigit(from_number[at])) {
    // Nothing but white space is no number; anything else is no number
    // either, but a faulty one.
    if (at == 0 && AtLineEnd(from_number)) return std::nullopt;
    return Faulty(NumberFault::kNoDigits, UpToBlank(from_number));
  }

  // The magnitude, and whether it passed what a signed 64-bit number holds.
  const uint64_t limit = negative ? uint64_t{1} << 63 : std::numeric_limits<int64_t>::max();
  uint64_t magnitude = 0;
  bool too_large = false;
  for (; at < from_number.size() && IsDigit(from_number[at]); ++at) {
    const uint64_t digit = static_cast<uint64_t>(from_number[at] - '0');
    if (magnitude > (limit - digit) / 10) too_large = true;
    if (!too_large) magnitude = magnitude * 10 + digit;
  }

  uint64_t factor = 1;
  const std::string_view letters = LettersAt(from_number.substr(at));
  if (!letters.empty()) {
    const std::optional<uint64_t> unit = UnitFactor(letters);
    const std::string_view after = from_number.substr(at + letters.size());
    const bool ends_there =
        after.empty() || IsBlank(after[0]) || after[0] == ',' || AtLineEnd(after);
    if (units == Units::kNone && ends_there) {
      return Faulty(NumberFault::kUnitNotTaken, from_number.substr(0, at + letters.size()));
    }
    if (!unit || units == Units::kNone) {
      return Faulty(NumberFault::kStrayCharacter, UpToBlank(from_number));
    }
    factor = *unit;
    at += letters.size();
  }
  const std::string_view written = from_number.substr(0, at);
  std::string_view rest = from_number.substr(at);

  EntryNumber number;
  number.text = written;
  if (!AtLineEnd(rest)) {
    if (rest[0] == ',') {
      // A comma right before a digit is a decimal comma, no list of options.
      if (rest.size() > 1 && IsDigit(rest[1])) {
        return Faulty(NumberFault::kStrayCharacter, UpToBlank(from_number));
      }
      number.options = OptionsOf(rest.substr(1));
    } else if (IsBlank(rest[0])) {
      // A remark; one that begins with a unit was meant as the number's.
      size_t word_at = 0;
      while (word_at < rest.size() && IsBlank(rest[word_at])) ++word_at;
      const std::string_view word = LettersAt(rest.substr(word_at));
      const size_t word_end = word_at + word.size();
      const bool whole_word =
          word_end == rest.size() || (!IsLetter(rest[word_end]) && !IsDigit(rest[word_end]));
      if (whole_word && UnitFactor(word)) {
        return Faulty(
            units == Units::kNone ? NumberFault::kUnitNotTaken : NumberFault::kUnitAfterBlank,
            from_number.substr(0, at + word_end));
      }
    } else {
      return Faulty(NumberFault::kStrayCharacter, UpToBlank(from_number));
    }
  }

  if (too_large || magnitude > limit / factor) {
    return Faulty(NumberFault::kTooLarge, written);
  }
  magnitude *= factor;
  number.value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return number;
}

std::string WorkingForm(const EntryNumber& number) {
  std::string form;
  for (char c : number.text) {
    if (!IsBlank(c)) form += c;
  }
  return form;
}

namespace {
// Whether the program knows the entry option `option`.
bool IsKnownOption(std::string_view option) {
  return IsArchiveOption(option);
}
}  // namespace

std::optional<std::string_view> UnknownOption(const std::vector<std::string_view>& options) {
  for (std::string_view option : options) {
    if (!IsKnownOption(option)) return option;
  }
  return std::nullopt;
}
