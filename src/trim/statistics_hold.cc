/*
 * Chains itself in front of the current console sink; Write splits off a closing newline, and
 * held_ ensures that either End or Release prints it, once.
 */
#include "trim/statistics_hold.h"

#include <string>

namespace trim {

StatisticsHold::StatisticsHold() : previous_(common::SetConsoleSink(this)) {}

StatisticsHold::~StatisticsHold() {
  // Must precede the restore, since Pass may install this object again.
  Release();
  common::SetConsoleSink(previous_);
}

void StatisticsHold::Pass(std::string_view bytes, common::TextRole role) {
  if (previous_ != nullptr) {
    previous_->Write(bytes, role);
    return;
  }
  // With no earlier sink, Say would lead back into Write; uninstalling this object for the call
  // prevents that.
  common::SetConsoleSink(nullptr);
  common::Say(bytes, role);
  common::SetConsoleSink(this);
}

void StatisticsHold::Release() {
  if (!held_) return;
  held_ = false;
  Pass("\n", common::TextRole::kStatistic);
}

void StatisticsHold::Write(std::string_view bytes, common::TextRole role) {
  Release();
  if (role == common::TextRole::kStatistic && bytes.ends_with("\n\n")) {
    Pass(bytes.substr(0, bytes.size() - 1), role);
    held_ = true;
    return;
  }
  Pass(bytes, role);
}

void StatisticsHold::End(std::string_view line) {
  if (!held_) return;
  held_ = false;
  Pass(std::string(line) + "\n", common::TextRole::kStatistic);
  Pass("\n", common::TextRole::kStatistic);
}

}  // namespace trim
