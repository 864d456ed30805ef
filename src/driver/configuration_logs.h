// The logs of a whole configuration, which no entry's archive may be
// (rewrite/log_set.h), and the archives that logs of more than one
// directory would share, which no entry may append to
// (rewrite/shared_archives.h): for every entry that is carried out, the
// logs that its path names when the configuration has been read
// (log_paths.h: the path as written, or the matches of a pattern that are
// carried out). A log that is there goes in by its device and inode
// (symbolic links followed); one that is not there by its directory's and
// its last name, where that directory is there. Faulty entries name no log.
//
// Where the entry keeps what it cuts, each log's archive goes in with the
// directory the log is in: for a log that is there, the directory that its
// trim finds it in (platform/open_log.h: the log is opened for reading and
// closed unread; a log that the rules refuse is never trimmed and is left
// out); for one that is not there, the directory its path names. The
// archive's path is taken relative to that directory, and the archive is
// known as the logs are. Every call goes through `env`.
#pragma once

#include <vector>

#include "driver/read_configuration.h"
#include "platform/env.h"
#include "rewrite/log_set.h"
#include "rewrite/shared_archives.h"

namespace driver {

struct ConfigurationLogs {
  rewrite::LogSet logs;
  rewrite::SharedArchives shared_archives;
};

ConfigurationLogs LogsOfConfiguration(os::Env& env, const std::vector<ConfigEntry>& entries);

}  // namespace driver
