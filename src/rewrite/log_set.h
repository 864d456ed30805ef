// LogSet: the logs of a whole configuration, which no entry's archive may
// be (cut_archive.h). A log that is there is known by its device and inode,
// so that any name of it counts, a link to it included; a log that is not
// there yet by its directory's device and inode and its name in that
// directory, so that an archive made under that name counts too (the log
// that comes later would be the archive).
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/file_info.h"

namespace rewrite {

class LogSet {
 public:
  // A log that is there.
  void AddFile(const os::FileIdentity& file);
  // A log that is not there: the name `name` in the directory `directory`.
  void AddName(const os::FileIdentity& directory, std::string_view name);

  bool HoldsFile(const os::FileIdentity& file) const;
  bool HoldsName(const os::FileIdentity& directory, std::string_view name) const;

 private:
  // Ordered, so that a configuration of many thousand logs is looked up
  // in logarithmic time per log.
  std::set<std::pair<dev_t, ino_t>> files_;
  std::set<std::tuple<dev_t, ino_t, std::string>> names_;
};

}  // namespace rewrite
