#include "driver/entry_options.h"

#include "common/ascii_text.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool EndsWord(char c) {
  return IsBlank(c) || c == ',' || c == '\n';
}

}  // namespace

OptionList ReadEntryOptions(std::string_view text) {
  OptionList list;
  size_t at = 0;
  auto skip_blanks = [&] {
    while (at < text.size() && IsBlank(text[at])) ++at;
  };
  for (;;) {
    skip_blanks();
    size_t start = at;
    while (at < text.size() && !EndsWord(text[at])) ++at;
    std::string_view word = text.substr(start, at - start);
    if (EqualsIgnoringCase(word, "missingok")) {
      list.options.missing_ok = true;
    } else if (!word.empty()) {
      list.unknown = std::string(word);
      return list;
    }
    skip_blanks();
    // Anything but a comma after the word ends the list: the line end, or
    // a remark after a blank.
    if (at >= text.size() || text[at] != ',') return list;
    ++at;
  }
}
