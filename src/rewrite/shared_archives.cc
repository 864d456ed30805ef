/*
 * Keeps, for each archive, the directory of the first log added and a flag that turns true once a
 * log of another directory joins it. Adding and asking use the same keys, and an answer covers
 * only the logs added so far, so add them all before asking.
 */
#include "rewrite/shared_archives.h"

namespace rewrite {

void SharedArchives::Note(Users& users, const os::FileIdentity& log_directory) {
  // The flag is never cleared: directories A, B, A leave it true, while A, A leave it false.
  if (users.first_directory != log_directory) users.shared = true;
}

void SharedArchives::AddFile(const os::FileIdentity& archive,
                             const os::FileIdentity& log_directory) {
  auto [users, added] =
      files_.try_emplace({archive.device, archive.inode}, Users{.first_directory = log_directory});
  if (!added) Note(users->second, log_directory);
}

void SharedArchives::AddName(const os::FileIdentity& directory, std::string_view name,
                             const os::FileIdentity& log_directory) {
  auto [users, added] = names_.try_emplace({directory.device, directory.inode, std::string(name)},
                                           Users{.first_directory = log_directory});
  if (!added) Note(users->second, log_directory);
}

bool SharedArchives::HoldsFile(const os::FileIdentity& archive) const {
  auto users = files_.find({archive.device, archive.inode});
  // An archive that was never added counts as not shared.
  return users != files_.end() && users->second.shared;
}

bool SharedArchives::HoldsName(const os::FileIdentity& directory, std::string_view name) const {
  auto users = names_.find({directory.device, directory.inode, std::string(name)});
  return users != names_.end() && users->second.shared;
}

}  // namespace rewrite
