/*
 * Cuts a path into the names to resolve, joins names again, and keeps the place a walk has reached
 * as a stack of names.
 */
#include "platform/path_text.h"

namespace os {

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < path.size()) {
    size_t slash = path.find('/', at);
    size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > at) names.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  // "a//b/" gives "a", "b" and "."; for "/" the list is still empty, so no "." is added.
  if (!names.empty() && path.back() == '/') names.emplace_back(".");
  return names;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

void PathText::Restart(bool absolute) {
  absolute_ = absolute;
  names_.clear();
}

void PathText::Down(std::string_view name) {
  names_.emplace_back(name);
}

void PathText::Up() {
  // A ".." on the stack cannot be taken back by another: from a relative start, two Ups give
  // "../..", while Down("a") and Up give "".
  if (!names_.empty() && names_.back() != "..") {
    names_.pop_back();
  } else if (!absolute_) {
    names_.emplace_back("..");
  }
}

std::string PathText::Text() const {
  std::string text = absolute_ ? "/" : "";
  for (size_t i = 0; i < names_.size(); ++i) {
    if (i > 0) text += '/';
    text += names_[i];
  }
  return text;
}

}  // namespace os
