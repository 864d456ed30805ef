/*
 * Close() empties the owner before the Env's close runs, so a failed close is not tried a second
 * time.
 */
#include "platform/unique_fd.h"

#include "platform/env.h"

namespace os {

UniqueFd::UniqueFd(Env& env, int fd) : fd_(fd), env_(fd >= 0 ? &env : nullptr) {}

Status UniqueFd::Close() {
  if (fd_ < 0) return Status();
  return std::exchange(env_, nullptr)->Close(std::exchange(fd_, -1));
}

void UniqueFd::Reset() {
  if (fd_ >= 0) static_cast<void>(Close());
}

}  // namespace os
