// ReadConfiguration: reads a configuration file to its end and checks every
// entry before any is carried out. Each line with a comma is an entry; it
// becomes either a job (the log, its kind, its number and the date layout
// compiled from its pattern) or a faulty entry (its message and detail
// line). Fields that a line does not supply, the number and the date
// columns keep what earlier entries left (config_entry.h, entry_number.h,
// dates/date_layout.h). The checks of an entry, in order: kind, date
// pattern, number (missing, faulty, negative), entry options, log path;
// then its pattern is compiled. A pattern with a directive that is not
// allowed ends the reading: nothing of the configuration is carried out.
// Reads through the Env in use; prints nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dates/date_layout.h"
#include "driver/config_entry.h"

// An entry to carry out.
struct EntryJob {
  CutType kind = ByDate;
  std::string log_path;  // field 1 as written
  int64_t number = 0;    // units applied
  DateLayout layout;     // as the entry's pattern left it
  std::string archive;   // where the cut lines go (archive=PATH); empty: they go
};

// A faulty entry, as it is reported: the message and its detail line, and
// field 1 as written (for the report of the entry).
struct FaultyEntry {
  std::string_view message;
  std::string detail;
  std::string log_path;
};

using ConfigEntry = std::variant<EntryJob, FaultyEntry>;

struct ConfigurationRead {
  enum class End : uint8_t {
    kComplete,    // read to its end
    kBadPattern,  // `fault` is the pattern's message; entries: those before it
    kReadError,   // a read failed: `error` is its errno
    kStopped,     // a termination signal asked the run to stop
  };
  End end = End::kComplete;
  std::vector<ConfigEntry> entries;  // in file order
  FaultyEntry fault;
  int error = 0;
};

// Reads the configuration file open at `fd`.
ConfigurationRead ReadConfiguration(int fd);
