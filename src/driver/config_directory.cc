#include "driver/config_directory.h"

#include <algorithm>
#include <array>

namespace driver {

namespace {

// What package managers and their configuration tools leave beside a file
// they replaced or are about to.
constexpr std::array<std::string_view, 10> kLeftBehind = {
    "~",       ".dpkg-old", ".dpkg-new", ".dpkg-dist", ".dpkg-tmp",
    ".rpmnew", ".rpmsave",  ".ucf-old",  ".ucf-new",   ".ucf-dist",
};

}  // namespace

bool IsConfigFileName(std::string_view name) {
  if (name.empty() || name[0] == '.') return false;
  return std::none_of(kLeftBehind.begin(), kLeftBehind.end(),
                      [&](std::string_view end) { return name.ends_with(end); });
}

os::Result<std::vector<std::string>> ConfigFileNames(os::Env& env, int directory) {
  os::Result<std::vector<std::string>> names = env.ListDirectory(directory);
  if (!names.ok()) return names;
  std::erase_if(*names, [](const std::string& name) { return !IsConfigFileName(name); });
  std::sort(names->begin(), names->end());
  return names;
}

}  // namespace driver
