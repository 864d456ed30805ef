// ArchiveTarget: where an entry keeps the lines its trim cuts (the entry
// option archive=PATH), as the trimmers and the job (trim_job.h) take it:
// the archive's path as the entry gives it, the logs of the whole
// configuration, which the archive may not be (rewrite/log_set.h), and the
// archives that logs of more than one directory of the configuration have,
// which it may not be either (rewrite/shared_archives.h). The default is
// no archive: the cut lines go.
#pragma once

#include <string_view>

#include "rewrite/log_set.h"
#include "rewrite/shared_archives.h"

namespace trim {

struct ArchiveTarget {
  // Relative to the log file's directory, or absolute; empty: no archive.
  std::string_view path;
  // None: only the trim's own log, work file and record are refused.
  const rewrite::LogSet* other_logs = nullptr;
  // None: an archive of logs of more than one directory is not refused.
  const rewrite::SharedArchives* shared_archives = nullptr;
};

}  // namespace trim
