/*
 * Picks the archive path out of an entry's options by a case-sensitive prefix; the path returned
 * is a view into the option's own text.
 */
#include "driver/archive_option.h"

namespace {
constexpr std::string_view kArchivePrefix = "archive=";
}  // namespace

bool IsArchiveOption(std::string_view option) {
  return option.size() > kArchivePrefix.size() && option.starts_with(kArchivePrefix);
}

std::optional<std::string_view> ArchiveOf(const std::vector<std::string_view>& options) {
  std::optional<std::string_view> path;
  for (std::string_view option : options) {
    if (IsArchiveOption(option)) path = option.substr(kArchivePrefix.size());
  }
  return path;
}
