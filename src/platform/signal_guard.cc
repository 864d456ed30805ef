#include "platform/signal_guard.h"

namespace os {

DeferTerminationSignals::DeferTerminationSignals() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  sigprocmask(SIG_BLOCK, &held, &previous_);
}

DeferTerminationSignals::~DeferTerminationSignals() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace os
