// StatisticsHold: keeps the blank line that ends an entry's statistics
// (the one after the pack rate) back while it is installed, so that the job
// can add a last statistics line that it knows only later (the archive's,
// once the cut lines are appended). Every other text passes at once to the
// console sink that was installed before (standard output for none); a
// text that comes while the blank line is held lets it out first. The blank
// line goes out at the latest when the hold ends.
#pragma once

#include <string_view>

#include "common/console.h"

namespace trim {

class StatisticsHold final : public common::ConsoleSink {
 public:
  StatisticsHold();
  ~StatisticsHold() override;
  StatisticsHold(const StatisticsHold&) = delete;
  StatisticsHold& operator=(const StatisticsHold&) = delete;

  void Write(std::string_view bytes, common::TextRole role) override;

  // Whether the statistics' blank line is held now.
  bool holding() const { return held_; }
  // Where the blank line is held: `line` (a statistics line, its line end
  // added), then the blank line.
  void End(std::string_view line);

 private:
  void Pass(std::string_view bytes, common::TextRole role);
  void Release();

  common::ConsoleSink* previous_;
  bool held_ = false;
};

}  // namespace trim
