// Termination signals (SIGINT, SIGTERM, SIGHUP) as a request to stop.
//
// While a CatchTerminationSignals lives, such a signal does not end the
// process at once: it is noted (StopSignal), and from then on the Env's
// reads of a file's data (Read, ReadAt) fail with EINTR instead of
// starting, so that the work under way fails at its next read and winds up
// as after any failure (its work file removed); the caller then ends the
// run with 128 + the signal.
//
// While a DeferTerminationSignals lives, the signals are held back
// (blocked) and reads go on even when a signal was noted before: the work
// it guards (the change of a log) runs to its end. A signal that arrived
// meanwhile takes effect when the instance goes away: noted, where a
// CatchTerminationSignals lives, else with its default action.
#pragma once

#include <signal.h>

namespace os {

class CatchTerminationSignals {
 public:
  CatchTerminationSignals();
  ~CatchTerminationSignals();
  CatchTerminationSignals(const CatchTerminationSignals&) = delete;
  CatchTerminationSignals& operator=(const CatchTerminationSignals&) = delete;

 private:
  struct sigaction previous_[3];
};

// The first termination signal noted; 0 when none was.
int StopSignal();

// Whether reads must fail with EINTR now: a signal was noted and no
// DeferTerminationSignals lives.
bool StopRequested();

// Notes `signal` as the handler does; 0 forgets the signal noted. For
// tests that stop a run at a point of their choosing.
void NoteStopSignal(int signal);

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
