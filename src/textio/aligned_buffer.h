// AlignedBuffer: a fixed block of memory whose first byte lies on a page
// boundary. Reads and writes of a file through a buffer that is not so
// aligned can cost the kernel several times as much per byte (its copy
// between the page cache and the buffer is slow for a badly aligned
// address), so every buffer that the program reads into or writes from in
// large blocks is one of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace textio {

inline constexpr size_t kBufferAlignment = 4096;

class AlignedBuffer {
 public:
  explicit AlignedBuffer(size_t size)
      : storage_(new char[size + kBufferAlignment]),
        data_(storage_.get() +
              (kBufferAlignment - reinterpret_cast<uintptr_t>(storage_.get()) % kBufferAlignment) %
                  kBufferAlignment),
        size_(size) {}

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> storage_;
  char* data_;
  size_t size_;
};

}  // namespace textio
