// The options of a configuration entry: a list that a comma right after the
// number (and its unit) begins, the options separated by commas, blanks
// and tabs around each ignored, an empty one skipped. An option is one word
// in any letter case; text after a word and a blank that is no comma
// is a remark, as after the number.
//
//   /var/log/app/*.log,no,ByLines,"",5000,missingok   keep the hosts' logs
//
// The options the program knows:
//   missingok   a log that does not exist, or a wildcard that matches no
//               file, is passed over instead of failing the entry
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct EntryOptions {
  bool missing_ok = false;
};

// What a list of options says: the options, or the first word that is no
// option the program knows (then the entry is faulty).
struct OptionList {
  EntryOptions options;
  std::optional<std::string> unknown;
};

// Reads the list in `text`: the line after the comma that follows the
// number, its line end included or not.
OptionList ReadEntryOptions(std::string_view text);
