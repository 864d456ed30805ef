// BlockReader: the one loop that reads a byte range of a file block by
// block. It reads [begin, end) of `fd` through the Env `env` in blocks of
// the Scratch's size, front to back or back to front, each block whole
// (a file that ends before `end` is a failed read, ENODATA).
//
//   BlockReader blocks(env, fd, begin, end, scratch);
//   while (std::optional<std::string_view> block = blocks.Next()) { ... }
//   if (!blocks.status().ok()) ... blocks.status().error() ...
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/env.h"
#include "platform/status.h"
#include "textio/raw_text.h"

namespace textio {

class BlockReader {
 public:
  enum class Direction { kForward, kBackward };

  BlockReader(os::Env& env, int fd, int64_t begin, int64_t end, Scratch& scratch,
              Direction direction = Direction::kForward)
      : env_(env), fd_(fd), begin_(begin), end_(end), scratch_(scratch), direction_(direction) {}

  // The next block (in the Scratch, valid until the next call); none at the
  // end of the range, and after a read that failed (status() says which).
  std::optional<std::string_view> Next();

  // The file offset of the block that Next() gave last.
  int64_t offset() const { return offset_; }

  // Success, or the errno of the read that failed.
  os::Status status() const { return status_; }

 private:
  os::Env& env_;
  int fd_;
  int64_t begin_;  // what is left to read: [begin_, end_)
  int64_t end_;
  Scratch& scratch_;
  Direction direction_;
  int64_t offset_ = 0;
  os::Status status_;
};

}  // namespace textio
