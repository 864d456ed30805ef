/*
 * Searches for line ends in a buffer that is refilled in chunks and grows until it holds the whole
 * next line.
 */
#include "textio/config_line_reader.h"

#include "platform/env.h"

namespace textio {
namespace {
constexpr size_t kChunk = 64 * 1024;
}  // namespace

ConfigLineReader::Status ConfigLineReader::Next(std::string* line) {
  size_t searched = pos_;
  for (;;) {
    size_t lf = raw_.find('\n', searched);
    if (lf != std::string::npos) {
      size_t len = lf - pos_;
      if (len > 0 && raw_[lf - 1] == '\r') --len;
      line->assign(raw_, pos_, len);
      line->push_back('\n');
      pos_ = lf + 1;
      return Status::kLine;
    }
    // These bytes hold no LF, so the search after the next read starts behind them.
    searched = raw_.size();
    if (at_end_) {
      size_t start = pos_;
      size_t len = raw_.size() - start;
      pos_ = raw_.size();
      if (len == 0) return Status::kEnd;
      line->assign(raw_, start, len);
      return Status::kLine;
    }
    // Lines already given are dropped before reading, so only the unfinished one is carried over.
    if (pos_ > 0) {
      raw_.erase(0, pos_);
      searched -= pos_;
      pos_ = 0;
    }
    size_t old = raw_.size();
    raw_.resize(old + kChunk);
    os::Result<size_t> n = env_.Read(fd_, raw_.data() + old, kChunk);
    if (!n.ok()) {
      // The unfinished line stays buffered, so another call repeats the read.
      raw_.resize(old);
      error_ = n.error();
      return Status::kReadError;
    }
    raw_.resize(old + *n);
    if (*n == 0) at_end_ = true;
  }
}

}  // namespace textio
