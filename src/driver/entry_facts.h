// EntryFacts and RunFacts: what the run tells the report (run_report.h)
// about an entry of the configuration and about the whole run, besides the
// texts it prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/config_entry.h"
#include "trim/trim_report.h"

struct EntryFacts {
  // The log as the entry names it, white space at its end left out; empty
  // when the entry line names none.
  std::string log;
  // The kind; none when the entry line was rejected.
  std::optional<CutType> kind;
  // The trimmer's result code (0: carried out); none for a rejected line.
  std::optional<int32_t> result;
  // Counted as faulty (also a rejected line, and an entry that ends the run).
  bool faulty = false;
  TrimReport figures;
};

struct RunFacts {
  int32_t entries = 0;  // the entries handed to a trimmer
  int32_t faulty = 0;   // the faulty entries
  int status = 0;       // the exit status
  bool dry_run = false;
  bool ended_early = false;  // ended before the summary
};
