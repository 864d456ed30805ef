// The entry option "archive=PATH": the lines the entry's trim cuts are
// appended to the file PATH (relative to the log's directory, or absolute)
// instead of being dropped. The PATH is the option's text after the "=",
// as written (it cannot hold a comma, which ends the option); an empty one
// is no archive option. Where an entry gives several, the last counts.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

// Whether `option` is an archive option with a path.
bool IsArchiveOption(std::string_view option);

// The path of the last archive option among `options`; none without one.
std::optional<std::string_view> ArchiveOf(const std::vector<std::string_view>& options);
