#include "driver/entry_options.h"

#include "common/ascii_text.h"

namespace driver {

OptionList ReadEntryOptions(const std::vector<std::string_view>& options) {
  OptionList list;
  for (std::string_view option : options) {
    if (common::EqualsIgnoringCase(option, "missingok")) {
      list.options.missing_ok = true;
    } else {
      list.unknown = option;
      return list;
    }
  }
  return list;
}

}  // namespace driver
