/*
 * Records the first termination signal in a flag that the program polls through StopRequested, and
 * can hold such signals back for the life of a scope.
 */
#include "platform/signal_guard.h"

namespace os {

namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_stop_signal = 0;
int g_deferred = 0;  // DeferTerminationSignals alive (the program has one thread)

extern "C" void OnTerminationSignal(int signal) {
  // Later signals do not replace the first.
  if (g_stop_signal == 0) g_stop_signal = signal;
}

}  // namespace

CatchTerminationSignals::CatchTerminationSignals() {
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

CatchTerminationSignals::~CatchTerminationSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
}

int StopSignal() {
  return g_stop_signal;
}

bool StopRequested() {
  return g_stop_signal != 0 && g_deferred == 0;
}

void NoteStopSignal(int signal) {
  // Zero clears the record; without this, the handler would keep an earlier signal.
  if (signal == 0) g_stop_signal = 0;
  OnTerminationSignal(signal);
}

DeferTerminationSignals::DeferTerminationSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kSignals) sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &previous_);
  ++g_deferred;
}

DeferTerminationSignals::~DeferTerminationSignals() {
  // Lowered before the mask is restored, since a signal held meanwhile is delivered there. A
  // nested guard restores a mask that still blocks, so only the outermost lets signals in.
  --g_deferred;
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace os
