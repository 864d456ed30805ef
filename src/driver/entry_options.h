// The options of a configuration entry: the list after a comma right after
// the number (and its unit), as ReadEntryNumber splits it (entry_number.h:
// separated by commas, blanks and tabs around each left out, empty ones
// skipped). Each option is one word, in any letter case.
//
//   /var/log/mysql/error.log,no,ByLines,"",5000,missingok
//
// The options the program knows:
//   missingok   a log that does not exist, or a wildcard that matches no
//               file, is passed over instead of failing the entry
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace driver {

struct EntryOptions {
  bool missing_ok = false;
};

// What a list of options says: the options, or the first one that the
// program does not know (then the entry is faulty and nothing is done).
struct OptionList {
  EntryOptions options;
  std::optional<std::string_view> unknown;
};

OptionList ReadEntryOptions(const std::vector<std::string_view>& options);

}  // namespace driver
