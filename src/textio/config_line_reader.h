// ConfigLineReader: reads a text file sequentially, one whole line at a
// time, whatever its length. A CR LF line end is delivered as one LF, a lone
// CR and every other byte as they are.
// A last line without a line end is delivered without one.
#pragma once

#include <string>

#include "platform/env.h"

namespace textio {

class ConfigLineReader {
 public:
  enum class Status { kLine, kEnd, kReadError };

  ConfigLineReader(os::Env& env, int fd) : env_(env), fd_(fd) {}

  // Replaces `line` with the next line, LF included when it has one.
  // kReadError when a read through `env` fails (error() says why).
  Status Next(std::string* line);

  // The errno of the read that failed, after kReadError.
  int error() const { return error_; }

 private:
  os::Env& env_;
  int fd_;
  std::string raw_;
  size_t pos_ = 0;
  bool at_end_ = false;
  int error_ = 0;
};

}  // namespace textio
