#include "driver/entry_options.h"

#include "common/ascii_text.h"

namespace driver {

namespace {
constexpr std::string_view kArchivePrefix = "archive=";

// The path of an archive option; none for any other option, and for one
// without a path.
std::optional<std::string_view> ArchivePath(std::string_view option) {
  if (option.size() <= kArchivePrefix.size() ||
      !common::EqualsIgnoringCase(option.substr(0, kArchivePrefix.size()), kArchivePrefix)) {
    return std::nullopt;
  }
  return option.substr(kArchivePrefix.size());
}
}  // namespace

OptionList ReadEntryOptions(const std::vector<std::string_view>& options) {
  OptionList list;
  for (std::string_view option : options) {
    if (common::EqualsIgnoringCase(option, "missingok")) {
      list.options.missing_ok = true;
    } else if (std::optional<std::string_view> archive = ArchivePath(option)) {
      list.options.archive = std::string(*archive);
    } else {
      list.unknown = option;
      return list;
    }
  }
  return list;
}

}  // namespace driver
