// Choice: what a trimmer decided about a log it read (log_chooser.h). Either
// it kept a part (the ranges it gave to its KeptPart, kept_part.h) and says
// whether anything was dropped, with its figures for the report; or it
// could not decide: a read of the log failed (with its errno), a read
// failed because a termination signal asked the run to stop, or a date in
// the log could not be read (the trimmer has printed what it found). The
// job (trim_job.h) acts on it: it replaces the log, or discards the work
// file with the message of the failure.
#pragma once

#include <cstdint>

namespace trim {

// The figures of a trim: how many lines or bytes the log had and how many
// of them were dropped.
struct TrimFigures {
  enum class Unit { kLines, kBytes };
  Unit unit = Unit::kLines;
  int64_t total = 0;
  int64_t cut = 0;
};

struct Choice {
  enum class Kind {
    kKept,            // what the KeptPart holds is the new content
    kReadFailed,      // reading the log failed (`error`)
    kStopped,         // a termination signal stopped the read
    kDateUnreadable,  // a date could not be read; the trimmer said which
  };
  Kind kind = Kind::kKept;
  bool something_cut = false;  // for kKept: the log is to be rewritten
  TrimFigures figures;         // for kKept
  int error = 0;               // for kReadFailed: the errno of the read

  static Choice Kept(bool something_cut, TrimFigures figures) {
    return {Kind::kKept, something_cut, figures, 0};
  }
  // A read of the log that failed with `error`; a read that failed because
  // a termination signal asked the run to stop (os::StopSignal(), EINTR)
  // is kStopped.
  static Choice ReadFailed(int error);
  static Choice DateUnreadable() { return {Kind::kDateUnreadable, false, {}, 0}; }
};

}  // namespace trim
