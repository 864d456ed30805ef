#include "rewrite/log_set.h"

#include <algorithm>

namespace rewrite {

void LogSet::AddFile(const os::FileIdentity& file) {
  if (!HoldsFile(file)) files_.push_back(file);
}

void LogSet::AddName(const os::FileIdentity& directory, std::string_view name) {
  if (!HoldsName(directory, name)) names_.emplace_back(directory, std::string(name));
}

bool LogSet::HoldsFile(const os::FileIdentity& file) const {
  return std::find(files_.begin(), files_.end(), file) != files_.end();
}

bool LogSet::HoldsName(const os::FileIdentity& directory, std::string_view name) const {
  return std::any_of(names_.begin(), names_.end(), [&](const auto& entry) {
    return entry.first == directory && entry.second == name;
  });
}

}  // namespace rewrite
