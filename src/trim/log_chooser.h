// LogChooser: a trimmer, as the job (trim_job.h) runs it. It reads the log
// and chooses what to keep; the job does the rest (announce, open and lock,
// the work file, the replacement, the messages of failures).
//
//   Begin()    once the log is announced, before it is opened: a trimmer
//              takes here what it judges by (the date trimmer its day)
//   Choose()   reads the log through `log.fd` within [0, log.size), gives
//              what it keeps to `kept` in order, prints its statistics as
//              it goes, and says what it chose (choice.h)
//   Describe() after the trimmer ran, however far it came: adds what it
//              found out that the job does not know to the entry's figures
//              (the date trimmer its dates)
//
// Choose() is called only when the log is open and locked and the work
// file made. It neither closes the log nor touches the work file other
// than through `kept`.
#pragma once

#include <cstdint>

#include "trim/choice.h"
#include "trim/kept_part.h"
#include "trim/trim_report.h"

// The log as the job opened it.
struct LogView {
  int fd = -1;
  int64_t size = 0;      // measured under the locks; the trimmer reads no further
  int64_t modified = 0;  // the last modification, seconds since the epoch
};

class LogChooser {
 public:
  virtual ~LogChooser() = default;
  virtual void Begin() {}
  virtual Choice Choose(const LogView& log, KeptPart& kept) = 0;
  virtual void Describe(TrimReport& /*report*/) const {}
};
