#include "platform/unique_fd.h"

#include <unistd.h>

namespace os {

bool UniqueFd::Close() {
  if (fd_ < 0) return true;
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is never retried.
  int rc = ::close(std::exchange(fd_, -1));
  return rc == 0;
}

void UniqueFd::Reset() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace os
