// UniqueFd: the one owner of an open file descriptor that an Env gave out.
// Move-only; the descriptor is closed through that Env when the owner goes
// away. Close() closes early and reports whether the close succeeded.
#pragma once

#include <utility>

#include "platform/status.h"

namespace os {

class Env;

class UniqueFd {
 public:
  UniqueFd() = default;
  // Owns `fd`, a descriptor that `env` gave out, and closes it through
  // `env`, which must outlive it; -1 owns nothing.
  UniqueFd(Env& env, int fd);
  ~UniqueFd() { Reset(); }

  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), env_(std::exchange(other.env_, nullptr)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
      env_ = std::exchange(other.env_, nullptr);
    }
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes the descriptor now: success (also when nothing was open), or the
  // errno of a failed close. The descriptor is released either way.
  Status Close();

 private:
  void Reset();
  int fd_ = -1;
  Env* env_ = nullptr;
};

}  // namespace os
