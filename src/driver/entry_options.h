// The options of a configuration entry: the list after a comma right after
// the number (and its unit), as ReadEntryNumber splits it (entry_number.h:
// separated by commas, blanks and tabs around each left out, empty ones
// skipped). An option's name is read in any letter case.
//
//   /var/log/mysql/error.log,no,ByLines,"",5000,missingok
//   /var/log/app.log,no,ByBytes,"",10MB,archive=app.log.old.zst
//
// The options the program knows:
//   missingok      a log that does not exist, or a wildcard that matches no
//                  file, is passed over instead of failing the entry
//   archive=PATH   the lines the entry's trim cuts are appended to the file
//                  PATH (relative to the log file's directory, or absolute)
//                  instead of being dropped; PATH is the text after the "="
//                  as written (it cannot hold a comma, which ends the
//                  option); "archive=" with no path is not known. Where an
//                  entry gives several, the last counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver {

struct EntryOptions {
  bool missing_ok = false;
  std::string archive;  // where the cut lines go; empty: they go
};

// What a list of options says: the options, or the first one that the
// program does not know (then the entry is faulty and nothing is done).
struct OptionList {
  EntryOptions options;
  std::optional<std::string_view> unknown;
};

OptionList ReadEntryOptions(const std::vector<std::string_view>& options);

}  // namespace driver
