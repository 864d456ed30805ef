// SharedArchives: the archives of a whole configuration that logs of more
// than one directory would share, which no entry may append to
// (cut_archive.h). The record of a trim lies in its log's directory, one
// per directory, and the trims of one directory finish it before they
// append; a trim of another directory does not. Its recovery cuts the
// archive back to the length it noted, and with it the lines that a log of
// another directory appended meanwhile, which that log no longer holds.
// Logs of one directory may share an archive.
//
// An archive is known as the logs are (log_set.h): one that is there by its
// device and inode, under any name; one that is not there yet by its
// directory's device and inode and its name there.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/file_info.h"

namespace rewrite {

class SharedArchives {
 public:
  // The archive of a log in the directory `log_directory`: the file
  // `archive` that is there, or the name `name` in the directory
  // `directory` where nothing is.
  void AddFile(const os::FileIdentity& archive, const os::FileIdentity& log_directory);
  void AddName(const os::FileIdentity& directory, std::string_view name,
               const os::FileIdentity& log_directory);

  // Whether logs of more than one directory have the file `archive`, or
  // the name `name` in `directory`, as their archive.
  bool HoldsFile(const os::FileIdentity& archive) const;
  bool HoldsName(const os::FileIdentity& directory, std::string_view name) const;

 private:
  // The directory of the first log an archive was added for, and whether
  // a log of another directory came after it.
  struct Users {
    os::FileIdentity first_directory;
    bool shared = false;
  };
  static void Note(Users& users, const os::FileIdentity& log_directory);

  std::map<std::pair<dev_t, ino_t>, Users> files_;
  std::map<std::tuple<dev_t, ino_t, std::string>, Users> names_;
};

}  // namespace rewrite
