// TrimJob: the work-file procedure that the three trimmers share. A trimmer
// announces the log, opens the log and the work file, writes what it keeps
// through writer(), and finishes; every failure path closes what was opened
// and removes the work file, with the messages and results of the program.
//
//   Announce()       "Bearbeite <log>."; a log named like the work file is
//                    refused (kLogIsWorkFile)
//   OpenFiles()      the log for reading (refused as OpenLog says); the
//                    directory locked, what an earlier run left unfinished
//                    there finished (rewrite::FinishInterruptedCut), the
//                    log locked; the work file for writing in the log
//                    file's own directory (see WorkFile); the log's size
//                    measured under the locks
//   ... the trimmer reads log_fd() within [0, log_size()) and writes ...
//                    (ranges of the log that CopyFrom takes are only listed
//                    while they are all the output; the rewrite's plan
//                    decides whether they stay in the log or go into the
//                    work file, rewrite/rewrite_plan.h)
//   Abort(result)    a failure while trimming: discard the work file
//   Finish(cut)      close both, replace the log when `cut`
//                    (rewrite::ReplaceLog; cut short after the log was
//                    touched: the work file and the record stay for the
//                    next run), delete the work file
//
// Each step gives TrimResult::kDone to go on, or the result the trimmer
// returns. Apart from the result, a step that could not remove a work file
// says so in run_must_end(): the run ends after this entry. Every failure
// prints its message and a detail line with the file and the cause (the
// errno of the call that failed). Every call goes through the Env in use.
//
// In a dry run (RunMode::kDryRun) the steps print what a real run prints,
// but OpenFiles() only looks whether the work file could be made (and
// reports a leftover work file and the record of a trim that a run before
// left unfinished, which it leaves alone; a log that holds the mark of a
// trim no record can finish fails as in a run), writer() only counts, and
// Finish() neither replaces the log nor deletes anything. Reading the log
// leaves its access time alone. A termination signal noted while the log
// is read (platform/signal_guard.h) ends the entry with kStopped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_info.h"
#include "platform/unique_fd.h"
#include "textio/buffered_writer.h"
#include "trim/run_mode.h"
#include "trim/trim_result.h"
#include "trim/work_file.h"

struct TrimRules {
  // After the work file failed to open: run the removal of the work file.
  bool remove_after_open_failure;
  // A failed final deletion ends the run at once (else: retry, result 10).
  bool final_deletion_is_fatal;
};

class TrimJob {
 public:
  TrimJob(std::string_view FileName, TrimRules rules, RunMode mode);

  TrimResult Announce();
  TrimResult OpenFiles();
  TrimResult Abort(TrimResult result);
  // The message for a failed read of the log (`error`: its errno), then
  // Abort; a read that failed because a termination signal asked the run
  // to stop (os::StopSignal()) gives kStopped without a message.
  TrimResult ReadFailed(int error);
  TrimResult Finish(bool cut);

  // A work file could not be removed: the run must end after this entry.
  bool run_must_end() const { return stuck_; }
  // What the trimmer gives for `result`.
  TrimOutcome Outcome(TrimResult result) const { return {result, stuck_}; }

  int log_fd() const { return log_.get(); }
  int64_t log_size() const { return log_size_; }
  // The log's last modification, seconds since the epoch.
  int64_t log_modified() const { return log_modified_; }
  textio::BufferedWriter& writer() { return *out_; }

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
  static void Report(std::string_view message, std::string_view path, int error);

  std::string_view announced_name_;
  TrimRules rules_;
  RunMode mode_;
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
  std::unique_ptr<textio::BufferedWriter> out_;
  bool stuck_ = false;
};
