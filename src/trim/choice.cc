#include "trim/choice.h"

#include <cerrno>

#include "platform/signal_guard.h"

namespace trim {

Choice Choice::ReadFailed(int error) {
  // Reads fail so once a termination signal asked the run to stop: the
  // run says so, not the entry.
  if (error == EINTR && os::StopSignal() != 0) return {Kind::kStopped, false, {}, 0};
  return {Kind::kReadFailed, false, {}, error};
}

}  // namespace trim
