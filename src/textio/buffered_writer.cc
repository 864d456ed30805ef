#include "textio/buffered_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/file_system.h"

namespace textio {

BufferedWriter::BufferedWriter(int fd, size_t capacity)
    : fd_(fd), capacity_(std::max<size_t>(capacity, 1)), buffer_(capacity_) {}

// The buffer is filled to the brim before it is written, so the file gets
// writes of whole buffers from an aligned address; a block at least as
// large as the buffer that finds it empty is written as it is.
void BufferedWriter::Append(const char* data, size_t count) {
  accepted_ += static_cast<int64_t>(count);
  if (failed_ || fd_ == kNoFile) return;
  while (count > 0) {
    if (used_ == 0 && count >= capacity_) {
      WriteOut(data, count);
      return;
    }
    size_t n = std::min(count, capacity_ - used_);
    std::memcpy(buffer_.data() + used_, data, n);
    used_ += n;
    data += n;
    count -= n;
    if (used_ == capacity_) {
      WriteOut(buffer_.data(), used_);
      used_ = 0;
      if (failed_) return;
    }
  }
}

bool BufferedWriter::Flush() {
  WriteOut(buffer_.data(), used_);
  used_ = 0;
  return !failed_;
}

void BufferedWriter::WriteOut(const char* data, size_t count) {
  if (failed_ || count == 0) return;
  if (!os::WriteAll(fd_, data, count)) {
    failed_ = true;
    return;
  }
  // Let the device take the data while the program goes on, so that the
  // sync that makes a file durable finds little left to write.
  unstarted_ += count;
  if (unstarted_ >= kWriteBehind) {
    os::StartWriteBack(fd_);
    unstarted_ = 0;
  }
}

}  // namespace textio
