// The logs of a whole configuration, which no entry's archive may be
// (rewrite/log_set.h): for every entry that is carried out, the logs that
// its path names when the configuration has been read (log_paths.h: the
// path as written, or the matches of a pattern that are carried out). A
// log that is there goes in by its device and inode (symbolic links
// followed); one that is not there by its directory's and its last name,
// where that directory is there. Faulty entries name no log. Every call
// goes through `env`; nothing is opened for reading.
#pragma once

#include <vector>

#include "driver/read_configuration.h"
#include "platform/env.h"
#include "rewrite/log_set.h"

namespace driver {

rewrite::LogSet LogsOfConfiguration(os::Env& env, const std::vector<ConfigEntry>& entries);

}  // namespace driver
