// ReportLines: texts of the report gathered as lines, each with the role of
// the text that began it (common/console.h), to be printed or judged later.
// A line holds its bytes without its line end; the last line may have none
// (the texts ended inside it). Bytes() gives back exactly what was added.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"

struct ReportLine {
  std::string text;
  TextRole role = TextRole::kMessage;
  bool ended = false;  // a line end followed it
};

class ReportLines {
 public:
  void Add(std::string_view bytes, TextRole role);
  const std::vector<ReportLine>& lines() const { return lines_; }
  bool empty() const { return lines_.empty(); }
  void Clear() { lines_.clear(); }
  // The bytes as they were added.
  std::string Bytes() const;

 private:
  std::vector<ReportLine> lines_;
};
