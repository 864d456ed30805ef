// RunConfiguration: the run over a configuration file, the driver loop. Reads
// and checks the whole configuration file first (read_configuration.h; a
// directory's configuration files as one configuration, config_directory.h:
// a file of it that cannot be read is a faulty entry), then carries out its
// entries in file order: a faulty one is reported in its place, each other
// one calls the trimmer of its kind for every log that its path names
// (log_paths.h), and with missingok passes over a log that is not there;
// where an entry keeps what it cuts (archive=PATH), the logs of the whole
// configuration are looked up once before the first entry, with the
// archives of those entries' logs (configuration_logs.h): no archive may be
// one of those logs, nor the archive of logs in more than one directory.
// Counts the
// entries handed to a trimmer and the faulty ones, and ends with the run
// summary. Gives the process exit status: 0 after the summary, 2 when the
// configuration file cannot be read, 4 for a bad date pattern (the faulty
// entries before it are reported, no entry is carried out), 10 when a
// work file could not be removed (no summary for 2, 4 and 10). In a dry
// run the trimmers change nothing (see RunMode), and reading the
// configuration file leaves its access time alone. Every call into the
// operating system goes through the Env it is given. The texts go to the
// console as they come; `report` learns where each entry's texts begin
// and end and what the entry did, and the messages that end the run carry
// TextRole::kEndsRun.
#pragma once

#include <string_view>

#include "driver/run_report.h"
#include "platform/env.h"
#include "trim/run_mode.h"

namespace driver {

int RunConfiguration(os::Env& env, std::string_view CfgFileName, trim::RunMode mode,
                     RunReport& report);

}  // namespace driver
