// DeferTerminationSignals: while an instance lives, SIGINT, SIGTERM and SIGHUP
// are held back; one that arrived meanwhile takes effect when the instance
// goes away. Used around work that must not be left half done.
#pragma once

#include <signal.h>

namespace os {

class DeferTerminationSignals {
 public:
  DeferTerminationSignals();
  ~DeferTerminationSignals();
  DeferTerminationSignals(const DeferTerminationSignals&) = delete;
  DeferTerminationSignals& operator=(const DeferTerminationSignals&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace os
