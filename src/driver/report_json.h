// The report as JSON lines: one object for each entry, in the order of the
// run, and one for the run, each on one line (no line end here).
//
//   entry: log (null when the entry line names none), kind ("ByDate", "ByLines", "ByBytes"; null
//   for a rejected
//          entry line), result (null for a rejected line), faulty, dry_run,
//          before and after ({lines, bytes}; lines null where the trimmer
//          does not count them, the objects null where it did not get so
//          far), for ByDate first_date, oldest_kept and last_date
//          ("YYYY-MM-DD" or null), messages (the entry's message and
//          detail lines as the text report prints them, without line ends)
//   run:   entries, faulty, status, dry_run, ended_early, messages (the
//          message that ended the run, with its detail line)
//
// Paths and texts keep every byte (json_text.h).
#pragma once

#include <string>

#include "driver/entry_facts.h"
#include "driver/report_lines.h"

std::string EntryJson(const EntryFacts& entry, const ReportLines& lines, bool dry_run);

std::string RunJson(const RunFacts& run, const ReportLines& ending);
