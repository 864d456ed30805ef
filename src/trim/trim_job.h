// TrimJob: the work-file procedure that every trimmer goes through. The
// trimmer (log_chooser.h) only reads the log and chooses what to keep; Run
// does the rest, the same for every kind:
//
//   announce         "Bearbeite <log>."; a log named like the work file is
//                    refused (kLogIsWorkFile); then the trimmer's Begin()
//   open and lock    the log for reading (refused as OpenLog says); the
//                    directory locked, what an earlier run left unfinished
//                    there finished (rewrite::FinishInterruptedCut), the
//                    log locked; a log that holds a cut no record can
//                    finish refused; the work file for writing in the log
//                    file's own directory (see WorkFile); the log's size
//                    measured under the locks
//   choose           the trimmer's Choose() reads the log within
//                    [0, size) and gives what it keeps to the job's
//                    KeptPart (kept_part.h: ranges are only listed while
//                    they are few; the rewrite's plan decides whether they
//                    stay in the log or go into the work file,
//                    rewrite/rewrite_plan.h)
//   writers          when something is to be cut: a log that another
//                    process holds open for writing without O_APPEND
//                    (writer_look.h) is not cut; the entry fails with
//                    kWriterWithoutAppend after the statistics, the work
//                    file discarded
//   on a failure     a read failure's message, and the work file discarded
//   finish           close both, replace the log when something was cut
//                    (rewrite::ReplaceLog; cut short after the log was
//                    touched: the work file and the record stay for the
//                    next run), delete the work file
//   archive          for an entry with an archive, the replacement first
//                    appends the cut lines to it (rewrite/cut_archive.h); a
//                    failure there, or an archive that is the log, the work
//                    file, the record, another log of the configuration or
//                    also the archive of a log in another directory
//                    (archive_target.h), is kArchiveFailed, the log unchanged;
//                    the statistics end with a line that names the archive
//                    and the bytes appended (a dry run: the bytes of the
//                    lines that would be)
//
// Run gives kDone or the result of the step that failed, and whether a work
// file could not be removed (the run ends after this entry). Every failure
// prints its message and a detail line with the file and the cause (the
// errno of the call that failed). Every call goes through the Env it is given.
//
// In a dry run (RunMode::kDryRun) the job prints what a real run prints,
// but only looks whether the work file could be made (and reports a
// leftover work file and the record of a trim that a run before left
// unfinished, which it leaves alone; a log that holds the mark of a trim no
// record can finish fails as in a run), what is kept is only counted, and
// nothing is replaced or deleted; a writer without O_APPEND is reported
// as in a run. Reading the log leaves its access time
// alone. A termination signal noted while the log is read
// (platform/signal_guard.h) ends the entry with kStopped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"
#include "platform/env.h"
#include "platform/file_info.h"
#include "platform/unique_fd.h"
#include "trim/archive_target.h"
#include "trim/kept_part.h"
#include "trim/log_chooser.h"
#include "trim/run_mode.h"
#include "trim/statistics_hold.h"
#include "trim/trim_result.h"
#include "trim/work_file.h"
#include "trim/writer_look.h"

namespace trim {

// The message for a log that cannot be opened; the driver prints it too,
// for a pattern that matches no log.
inline constexpr std::string_view kMsgLogNotOpened = "Konnte LogFile nicht öffnen ! Abbruch ...";

struct TrimRules {
  // After the work file failed to open: run the removal of the work file.
  bool remove_after_open_failure;
  // A failed final deletion ends the run at once (else: retry, result 10).
  bool final_deletion_is_fatal;
};

class TrimJob {
 public:
  // Every call goes through `env`. `writers` answers, for the whole run,
  // which processes write which logs without O_APPEND. `archive`: where
  // the lines the trim cuts are appended; none: they go.
  TrimJob(os::Env& env, std::string_view FileName, TrimRules rules, RunMode mode,
          WriterLook& writers, const ArchiveTarget& archive = {});

  // Trims the log with `chooser`'s choice.
  TrimOutcome Run(LogChooser& chooser);

 private:
  // The removal step of failure paths: on failure the fatal message, and
  // the run must end.
  void RemoveWorkFile();
  // A dry run's lines for the files of a run before that it leaves alone.
  void ReportLeftovers() const;
  // Finishes what an earlier run left unfinished in the log's directory
  // (the directory is locked), with its line; kDone to go on.
  TrimResult FinishEarlierRun();
  // The entry's failure when the log holds the marker of a cut whose
  // record cannot be applied (rewrite::FindUnfinishedCut); kDone to go on.
  TrimResult RefuseUnfinishedCut();
  static void Report(std::string_view message, std::string_view path, int error,
                     common::TextRole role = common::TextRole::kMessage);
  TrimResult Announce();
  TrimResult OpenFiles();
  // Discards the work file after a failure while trimming.
  TrimResult Abort(TrimResult result);
  // The message for a failed read of the log (`error`: its errno), then
  // Abort; a read that failed because a termination signal asked the run
  // to stop gives kStopped without a message.
  TrimResult ReadFailed(int error);
  // The entry's failure when another process holds the log open for
  // writing without O_APPEND; kDone to go on.
  TrimResult RefuseWritersWithoutAppend();
  TrimResult Finish(bool cut, TrimReport& report);
  // The archive's path as the report names it.
  std::string ArchivePath() const;
  // The statistics' last line, for an entry with an archive: the archive
  // and the bytes appended (`would`: in a dry run, the bytes that would be).
  void EndStatistics(int64_t bytes, bool would);

  os::Env& env_;
  std::string_view announced_name_;
  TrimRules rules_;
  RunMode mode_;
  WriterLook& writers_;
  std::string log_path_;
  // Where the log's entry is; the work file borrows the directory.
  os::UniqueFd log_directory_;
  std::string log_name_;
  std::unique_ptr<WorkFile> work_;
  os::UniqueFd log_;
  os::UniqueFd log_lock_;  // holds the log's lock until the entry is done
  os::FileIdentity log_id_;
  int64_t log_size_ = 0;
  int64_t log_modified_ = 0;
  std::unique_ptr<KeptPart> kept_;
  bool stuck_ = false;
  std::string archive_;
  const rewrite::LogSet* other_logs_;               // which the archive may not be
  const rewrite::SharedArchives* shared_archives_;  // nor one of these
  std::optional<StatisticsHold> hold_;              // while the statistics' last line is pending
};

}  // namespace trim
