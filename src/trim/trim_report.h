// TrimReport: what the report of an entry tells besides its texts, as data
// for a report in another form than text: the log's size before the trim
// and after it (what the trim leaves, and what it would leave in a dry run),
// and for ByDate the dates its statistics name. A figure that the trimmer
// did not reach (it failed before, or the byte trimmer, which does not
// count lines) is not known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dates/datum.h"

namespace trim {

struct LogSize {
  std::optional<int64_t> lines;
  int64_t bytes = 0;
};

struct TrimReport {
  std::optional<LogSize> before;
  std::optional<LogSize> after;
  std::optional<dates::Datum> first_date;   // the first date in the log
  std::optional<dates::Datum> oldest_kept;  // the oldest day kept
  std::optional<dates::Datum> last_date;    // the last date in the log
  // For an entry that keeps what it cuts: the archive's path as the report
  // names it, and the bytes appended to it (in a dry run: the bytes of the
  // lines that would be appended; not known where the entry failed before).
  std::optional<std::string> archive;
  std::optional<int64_t> archived_bytes;
};

}  // namespace trim
