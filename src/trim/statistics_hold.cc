#include "trim/statistics_hold.h"

#include <string>

StatisticsHold::StatisticsHold() : previous_(SetConsoleSink(this)) {}

StatisticsHold::~StatisticsHold() {
  Release();
  SetConsoleSink(previous_);
}

void StatisticsHold::Pass(std::string_view bytes, TextRole role) {
  if (previous_ != nullptr) {
    previous_->Write(bytes, role);
    return;
  }
  SetConsoleSink(nullptr);
  Say(bytes, role);
  SetConsoleSink(this);
}

void StatisticsHold::Release() {
  if (!held_) return;
  held_ = false;
  Pass("\n", TextRole::kStatistic);
}

void StatisticsHold::Write(std::string_view bytes, TextRole role) {
  Release();
  if (role == TextRole::kStatistic && bytes.ends_with("\n\n")) {
    Pass(bytes.substr(0, bytes.size() - 1), role);
    held_ = true;
    return;
  }
  Pass(bytes, role);
}

void StatisticsHold::End(std::string_view line) {
  if (!held_) return;
  held_ = false;
  Pass(std::string(line) + "\n", TextRole::kStatistic);
  Pass("\n", TextRole::kStatistic);
}
