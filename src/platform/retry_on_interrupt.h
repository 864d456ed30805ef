// RetryOnInterrupt: runs a system call again for as long as it fails with
// EINTR, and gives its last result. For the platform layer's own use.
#pragma once

#include <cerrno>

namespace os {

template <typename Call>
auto RetryOnInterrupt(Call call) {
  decltype(call()) rc;
  do {
    rc = call();
  } while (rc == -1 && errno == EINTR);
  return rc;
}

}  // namespace os
