#include "textio/buffered_writer.h"

#include <cstring>

#include "platform/file_system.h"

namespace textio {

BufferedWriter::BufferedWriter(int fd, size_t capacity)
    : fd_(fd), capacity_(capacity), buffer_(new char[capacity]) {}

void BufferedWriter::Append(const char* data, size_t count) {
  accepted_ += static_cast<int64_t>(count);
  if (failed_) return;
  if (used_ + count > capacity_) {
    WriteOut(buffer_.get(), used_);
    used_ = 0;
    if (count >= capacity_) {
      WriteOut(data, count);
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, data, count);
  used_ += count;
}

bool BufferedWriter::Flush() {
  WriteOut(buffer_.get(), used_);
  used_ = 0;
  return !failed_;
}

void BufferedWriter::WriteOut(const char* data, size_t count) {
  if (failed_ || count == 0) return;
  if (!os::WriteAll(fd_, data, count)) failed_ = true;
}

}  // namespace textio
