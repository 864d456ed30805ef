/*
 * Sorts each console text by whether an entry is open and by the options: put out at once, held,
 * or dropped. StartEntry and EndEntry bracket an entry's texts; EndEntry judges the held block by
 * the entry's facts and keeps the counts that Finish puts into the JSON run object. Finish comes
 * last, since it settles what is still held.
 */
#include "driver/run_report.h"

#include <string>

#include "driver/exit_status.h"
#include "driver/report_json.h"

RunReport::RunReport(ReportOptions options)
    : options_(options), out_(options.journal), previous_(SetConsoleSink(this)) {}

RunReport::~RunReport() {
  SetConsoleSink(previous_);
  out_.Flush();
}

bool RunReport::Streams() const {
  return options_.format == ReportFormat::kText && !options_.quiet && !options_.journal;
}

void RunReport::PrintHeld() {
  // Clearing after printing keeps a later call from repeating these texts.
  if (!held_.empty()) out_.Put(held_.Bytes(), Priority::kInfo);
  held_.Clear();
}

void RunReport::Write(std::string_view bytes, TextRole role) {
  if (in_entry_) {
    if (Streams()) {
      out_.Put(bytes, Priority::kInfo);
    } else {
      entry_.Add(bytes, role);
    }
    return;
  }
  // Texts between entries have no JSON object of their own; only the message that ends the run is
  // kept, for Finish.
  if (options_.format == ReportFormat::kJson) {
    if (role == TextRole::kEndsRun) ending_.Add(bytes, role);
    return;
  }
  if (role == TextRole::kEndsRun) {
    PrintHeld();
    out_.Put(bytes, Priority::kError);
    printed_ = true;
  } else if (options_.quiet) {
    held_.Add(bytes, role);
  } else {
    out_.Put(bytes, Priority::kInfo);
  }
}

void RunReport::StartEntry() {
  in_entry_ = true;
  entry_.Clear();
}

void RunReport::EndEntry(const EntryFacts& entry) {
  in_entry_ = false;
  // An entry without a kind is left out of this count but can still count as faulty.
  if (entry.kind) ++entries_;
  if (entry.faulty) ++faulty_;
  const Priority priority = entry.faulty ? Priority::kError : Priority::kInfo;
  if (options_.format == ReportFormat::kJson) {
    // A message of the entry that ends the run (a work file that stays) is
    // the run's too.
    for (const ReportLine& line : entry_.lines()) {
      if (line.role == TextRole::kEndsRun) ending_.Add(line.text + "\n", line.role);
    }
    if (!options_.quiet || entry.faulty) {
      out_.Put(EntryJson(entry, entry_, options_.dry_run) + "\n", priority);
    }
  } else if (!Streams() && (!options_.quiet || entry.faulty)) {
    PrintHeld();
    out_.Put(entry_.Bytes(), priority);
    printed_ = true;
  }
  entry_.Clear();
  out_.Flush();
}

void RunReport::Finish(int status) {
  if (options_.format == ReportFormat::kJson) {
    RunFacts run;
    run.entries = entries_;
    run.faulty = faulty_;
    run.status = status;
    run.dry_run = options_.dry_run;
    // Faulty entries alone do not make a run end early: kExitFaultyEntries gives false, status 2
    // gives true and error priority.
    run.ended_early = status != kExitOk && status != kExitFaultyEntries;
    out_.Put(RunJson(run, ending_) + "\n", run.ended_early ? Priority::kError : Priority::kInfo);
  } else if (printed_) {
    PrintHeld();
  }
  held_.Clear();
  out_.Flush();
}
