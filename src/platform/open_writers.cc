/*
 * Keeps a list of writing processes in order of id, and reads from a descriptor's fdinfo text
 * whether it writes at its own offset: FlagsOfFdInfo gets the number, WritesAtOwnPosition tests
 * it.
 */
#include "platform/open_writers.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>

namespace os {

void AddWriter(std::vector<ProcessName>& writers, const ProcessName& process) {
  auto at = std::lower_bound(writers.begin(), writers.end(), process.pid,
                             [](const ProcessName& p, pid_t pid) { return p.pid < pid; });
  // A process met again through a second descriptor keeps its first entry, command name included.
  if (at == writers.end() || at->pid != process.pid) writers.insert(at, process);
}

std::optional<int> FlagsOfFdInfo(std::string_view text) {
  constexpr std::string_view kLabel = "flags:";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(kLabel)) continue;
    line.remove_prefix(kLabel.size());
    while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
    int flags = 0;
    const auto [stop, error] = std::from_chars(line.data(), line.data() + line.size(), flags, 8);
    // The number must fill the rest of the line: "0100001" gives 32769, whose lowest bits say
    // O_WRONLY, while "01x" or nothing gives nullopt.
    if (error != std::errc() || stop == line.data() || stop != line.data() + line.size()) {
      return std::nullopt;
    }
    return flags;
  }
  return std::nullopt;
}

bool WritesAtOwnPosition(int flags) {
  // The access mode is a small number, not one bit per right (O_RDONLY is 0), so it is masked out
  // and compared.
  const int access = flags & O_ACCMODE;
  return (access == O_WRONLY || access == O_RDWR) && (flags & O_APPEND) == 0;
}

}  // namespace os
