/*
 * Keeps two ordered sets, one of device and inode pairs, one of directory device, inode and name;
 * adding an entry twice changes nothing, and names are compared byte for byte.
 */
#include "rewrite/log_set.h"

namespace rewrite {

void LogSet::AddFile(const os::FileIdentity& file) {
  files_.emplace(file.device, file.inode);
}

void LogSet::AddName(const os::FileIdentity& directory, std::string_view name) {
  names_.emplace(directory.device, directory.inode, std::string(name));
}

bool LogSet::HoldsFile(const os::FileIdentity& file) const {
  return files_.contains({file.device, file.inode});
}

bool LogSet::HoldsName(const os::FileIdentity& directory, std::string_view name) const {
  return names_.contains(std::make_tuple(directory.device, directory.inode, std::string(name)));
}

}  // namespace rewrite
