/*
 * Splits added bytes at each '\n' and can join them again unchanged.
 */
#include "driver/report_lines.h"

void ReportLines::Add(std::string_view bytes, TextRole role) {
  while (!bytes.empty()) {
    // An unended line is continued and keeps its first role: "a" as heading, then "b\n" as
    // message, gives one heading line "ab".
    if (lines_.empty() || lines_.back().ended) lines_.push_back({{}, role, false});
    ReportLine& line = lines_.back();
    const size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      line.text.append(bytes);
      return;
    }
    line.text.append(bytes.substr(0, end));
    line.ended = true;
    bytes.remove_prefix(end + 1);
  }
}

std::string ReportLines::Bytes() const {
  std::string bytes;
  for (const ReportLine& line : lines_) {
    bytes += line.text;
    if (line.ended) bytes += '\n';
  }
  return bytes;
}
