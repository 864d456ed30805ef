// UniqueFd: the one owner of an open file descriptor. Move-only; the
// descriptor is closed when the owner goes away. Close() closes early and
// reports whether the kernel accepted the close.
#pragma once

#include <utility>

namespace os {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }

  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes the descriptor now. True when the close succeeded (or nothing was
  // open); false when the kernel reported a failure. The descriptor is
  // released either way and must not be used again.
  bool Close();

 private:
  void Reset();
  int fd_ = -1;
};

}  // namespace os
