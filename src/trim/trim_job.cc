#include "trim/trim_job.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>

#include "common/ascii_text.h"
#include "common/console.h"
#include "common/failure_cause.h"
#include "platform/env.h"
#include "platform/open_log.h"
#include "platform/signal_guard.h"
#include "rewrite/cut_record.h"
#include "rewrite/finish_interrupted_cut.h"
#include "rewrite/replace_log.h"
#include "rewrite/unfinished_cut.h"
#include "textio/buffered_writer.h"
#include "trim/permission_detail.h"
#include "trim/replace_messages.h"
#include "trim/writer_messages.h"

namespace trim {

namespace {
constexpr std::string_view kMsgWorkNotOpened = "Fehler beim Schreiben des LogFiles ! Abbruch ...";
constexpr std::string_view kMsgLogNotClosed = "Fehler beim Schliessen des LogFiles ! Abbruch ...";
constexpr std::string_view kMsgDeleteFailed = "Fehler beim Löschen des Temp-Files ! Abbruch ...";
constexpr std::string_view kMsgFatalDelete =
    "FATALER Fehler beim Löschen des Temp-Files ! Abbruch ...";
// Another run at work where this one would make its work file.
constexpr std::string_view kOtherRunInTheDirectory =
    "ein anderer Lauf arbeitet gerade im Verzeichnis dieses LogFiles";
constexpr std::string_view kOtherRunAtTheLog = "ein anderer Lauf arbeitet gerade an diesem LogFile";
// The files whose owner a missing permission names.
constexpr std::string_view kTheLog = "das LogFile";
constexpr std::string_view kTheLogsDirectory = "das Verzeichnis des LogFiles";
constexpr std::string_view kMsgLogIsWorkFile =
    "LogFile traegt den Namen des Temp-Files ! Abbruch ...";
constexpr std::string_view kMsgPending = "Der naechste Lauf kuerzt ";
constexpr std::string_view kMsgPendingEnd = " fertig.";
constexpr std::string_view kMsgCutNotMade =
    "LogFile wurde ohne Pause beschrieben und konnte nicht gekuerzt werden ! Abbruch ...";
// What a run finds of a trim that an earlier run did not finish.
constexpr std::string_view kMsgInterrupted = "Abgebrochenes Kürzen von ";
constexpr std::string_view kMsgInterruptedFinished = " fertiggestellt.";
constexpr std::string_view kMsgInterruptedNothingLeft =
    ": LogFile war unverändert oder schon fertig.";
constexpr std::string_view kMsgInterruptedFailed = " nicht fertiggestellt ! Abbruch ...";
constexpr std::string_view kMsgInterruptedKept = " nicht fortgesetzt (";
constexpr std::string_view kMsgInterruptedKeptIn = "), die Aufzeichnung bleibt in ";
constexpr std::string_view kMsgInterruptedNotKept = "), die Aufzeichnung bleibt, wo sie ist.";

std::string_view WhyNotApplied(rewrite::RecordProblem problem) {
  switch (problem) {
    case rewrite::RecordProblem::kNone:
      return "LogFile fehlt oder ist eine andere Datei";
    case rewrite::RecordProblem::kEmpty:
    case rewrite::RecordProblem::kTruncated:
      return "Aufzeichnung unvollständig";
    case rewrite::RecordProblem::kOtherVersion:
      return "Aufzeichnung einer anderen Version";
    case rewrite::RecordProblem::kDamaged:
      return "Aufzeichnung beschädigt";
    case rewrite::RecordProblem::kLogOutside:
      return "Aufzeichnung nennt ein LogFile außerhalb des Verzeichnisses";
  }
  return "";
}
constexpr std::string_view kMsgUnfinishedCut =
    "LogFile enthält ein abgebrochenes Kürzen, das nicht fortgesetzt werden kann ! Abbruch ...";

// Why the record of an unfinished cut in the log cannot be applied.
std::string_view WhyUnfinished(const rewrite::UnfinishedCut& cut) {
  if (cut.foreign) return "nicht vom Programm angelegt";
  if (cut.problem == rewrite::RecordProblem::kNone) return "passt nicht zu diesem LogFile";
  return WhyNotApplied(cut.problem);
}

// Why the log cannot be opened: the refusals of OpenLog in words of their
// own, any other cause as for every file.
std::string LogOpenCause(os::LogRefusal refusal, int error) {
  switch (refusal) {
    case os::LogRefusal::kForeignLink:
      return "symbolischer Verweis eines anderen Benutzers, wird nicht verfolgt";
    case os::LogRefusal::kManyNames:
      return "hat mehrere Namen (harte Links), wird nicht gekürzt";
    case os::LogRefusal::kTooManyLinks:
      return "zu viele symbolische Verweise";
    case os::LogRefusal::kNone:
      break;
  }
  return common::CauseOf(error);
}

// The statistics' last line for an entry with an archive.
constexpr std::string_view kArchiveLabel = "Archiv                                : ";
constexpr std::string_view kArchiveAppended = " Bytes angehängt";
constexpr std::string_view kArchiveWouldAppend = " Bytes gelöschter Zeilen würden angehängt";

constexpr std::string_view kDryLeftoverWorkFile = "Probelauf: altes Temp-File ";
constexpr std::string_view kDryRecord = "Probelauf: Aufzeichnung eines abgebrochenen Laufs ";
constexpr std::string_view kDryLeftAlone = " vorhanden, bleibt unberuehrt.";
}  // namespace

TrimJob::TrimJob(os::Env& env, std::string_view FileName, TrimRules rules, RunMode mode,
                 WriterLook& writers, const ArchiveTarget& archive)
    : env_(env),
      announced_name_(FileName),
      rules_(rules),
      mode_(mode),
      writers_(writers),
      log_path_(common::StripTrailingWhiteSpace(FileName)),
      archive_(archive.path),
      other_logs_(archive.other_logs),
      shared_archives_(archive.shared_archives) {}

std::string TrimJob::ArchivePath() const {
  return archive_.starts_with('/') ? archive_ : work_->PathOf(archive_);
}

void TrimJob::EndStatistics(int64_t bytes, bool would) {
  if (!hold_) return;
  hold_->End(std::string(kArchiveLabel) + ArchivePath() + ", " + std::to_string(bytes) +
             (would ? std::string(kArchiveWouldAppend) : std::string(kArchiveAppended)));
  hold_.reset();
}

// A message, and its detail line naming the file and the cause `error`.
void TrimJob::Report(std::string_view message, std::string_view path, int error,
                     common::TextRole role) {
  common::SayLine(message, role);
  common::SayDetail(common::FileDetail(path, error), role);
}

void TrimJob::RemoveWorkFile() {
  if (work_ == nullptr) return;
  os::Status removed = work_->RemoveIfExists();
  if (removed.ok()) return;
  Report(kMsgFatalDelete, work_->path(), removed.error(), common::TextRole::kEndsRun);
  stuck_ = true;
}

void TrimJob::ReportLeftovers() const {
  if (env_.StatAt(work_->directory(), std::string(kWorkFileName)).ok()) {
    common::Say(kDryLeftoverWorkFile);
    common::Say(work_->path());
    common::SayLine(kDryLeftAlone);
  }
  if (env_.StatAt(work_->directory(), std::string(rewrite::kRecordName)).ok()) {
    common::Say(kDryRecord);
    common::Say(work_->PathOf(std::string(rewrite::kRecordName)));
    common::SayLine(kDryLeftAlone);
  }
}

TrimResult TrimJob::FinishEarlierRun() {
  // Finishing changes a log as a replacement does: signals wait for it.
  os::DeferTerminationSignals defer;
  rewrite::RecoveryResult found = rewrite::FinishInterruptedCut(
      env_, work_->directory(), work_->lock_fd(), std::string(kWorkFileName));
  const std::string record_path = work_->PathOf(std::string(rewrite::kRecordName));
  const std::string named = found.log_name.empty() ? record_path : work_->PathOf(found.log_name);
  switch (found.outcome) {
    case rewrite::RecoveryOutcome::kNoRecord:
      return TrimResult::kDone;
    case rewrite::RecoveryOutcome::kFinished:
      common::SayLine(std::string(kMsgInterrupted) + named + std::string(kMsgInterruptedFinished));
      return TrimResult::kDone;
    case rewrite::RecoveryOutcome::kNothingLeft:
      common::SayLine(std::string(kMsgInterrupted) + named +
                      std::string(kMsgInterruptedNothingLeft));
      return TrimResult::kDone;
    case rewrite::RecoveryOutcome::kKept:
      common::Say(kMsgInterrupted);
      common::Say(named);
      common::Say(kMsgInterruptedKept);
      common::Say(WhyNotApplied(found.problem));
      if (found.kept_name.empty()) {
        common::SayLine(kMsgInterruptedNotKept);
      } else {
        common::Say(kMsgInterruptedKeptIn);
        common::Say(work_->PathOf(found.kept_name));
        common::SayLine(".");
      }
      return TrimResult::kDone;
    case rewrite::RecoveryOutcome::kFailed:
      common::SayLine(std::string(kMsgInterrupted) + named + std::string(kMsgInterruptedFailed));
      if (found.failure) common::SayDetail(named + ": " + CauseText(*found.failure));
      return TrimResult::kReplaceFailed;
    case rewrite::RecoveryOutcome::kRefused: {
      // Not the program's own: never read, but a log that holds a marker
      // may be the one it was made for.
      TrimResult unfinished = RefuseUnfinishedCut();
      if (unfinished != TrimResult::kDone) return unfinished;
      common::SayLine(kMsgWorkNotOpened);
      common::SayDetail(record_path + ": " + std::string(kCauseEntryInTheWay));
      return TrimResult::kWorkFileNotOpened;
    }
  }
  return TrimResult::kDone;
}

TrimResult TrimJob::RefuseUnfinishedCut() {
  const bool dry = mode_ == RunMode::kDryRun;
  os::Result<os::FileInfo> info = env_.Stat(log_.get());
  os::Result<std::optional<rewrite::UnfinishedCut>> found =
      info.ok() ? rewrite::FindUnfinishedCut(
                      env_, work_->directory(), log_name_, log_.get(), *info,
                      dry ? rewrite::LiveRecord::kLookIfUnreadable : rewrite::LiveRecord::kLook)
                : os::Failure{info.error()};
  if (!found.ok()) return ReadFailed(found.error());
  if (!*found) return TrimResult::kDone;
  common::SayLine(kMsgUnfinishedCut);
  common::SayDetail(
      log_path_ + ": trägt die Markierung eines abgebrochenen Kürzens; Aufzeichnung " +
      work_->PathOf((*found)->record_name) + " (" + std::string(WhyUnfinished(**found)) +
      "); von Hand fertigstellen oder zurücknehmen, siehe man stoppel, REPAIRING BY HAND");
  static_cast<void>(log_.Close());
  return TrimResult::kUnfinishedCut;
}

TrimResult TrimJob::Announce() {
  common::Say("Bearbeite ", common::TextRole::kHeading);
  common::Say(announced_name_, common::TextRole::kHeading);
  common::Say(".\n", common::TextRole::kHeading);
  if (NamesWorkFile(log_path_)) {
    common::SayLine(kMsgLogIsWorkFile);
    return TrimResult::kLogIsWorkFile;
  }
  return TrimResult::kDone;
}

TrimResult TrimJob::OpenFiles() {
  // The rules for links and hard links are OpenLog's; a refusal is a log
  // that cannot be opened.
  os::LogLocation where;
  os::LogRefusal refusal = os::LogRefusal::kNone;
  os::Result<os::UniqueFd> log =
      os::OpenLog(env_, log_path_, os::LogAccess::kRead, &where, &refusal);
  os::Result<os::FileInfo> info = log.ok() ? env_.Stat(log->get()) : os::Failure{log.error()};
  if (!info.ok()) {
    common::SayLine(kMsgLogNotOpened);
    if (refusal == os::LogRefusal::kNone) {
      common::SayDetail(FileDetailNamingOwner(env_, log_path_, info.error(), kTheLog,
                                              [&] { return env_.StatAt(AT_FDCWD, log_path_); }));
    } else {
      common::SayDetail(log_path_ + ": " + LogOpenCause(refusal, info.error()));
    }
    return TrimResult::kLogNotOpened;
  }
  log_ = std::move(*log);
  if (where.name == kWorkFileName) {  // a link led to a work file
    static_cast<void>(log_.Close());
    common::SayLine(kMsgLogIsWorkFile);
    return TrimResult::kLogIsWorkFile;
  }
  log_id_ = info->id;
  log_name_ = where.name;
  log_directory_ = std::move(where.directory);
  work_ = std::make_unique<WorkFile>(env_, log_directory_.get(), where.directory_path, log_id_);
  const bool dry = mode_ == RunMode::kDryRun;
  if (dry) env_.KeepAccessTime(log_.get());
  os::Status made;
  bool in_the_way = false;  // for a dry run: an entry of the work file's name
  if (dry) {
    os::Result<bool> could = work_->CouldCreate();
    made = could.status();
    in_the_way = could.ok() && !*could;
  } else {
    made = work_->Lock();
  }
  if (!dry && made.ok()) {
    // What an earlier run left unfinished in this directory comes first.
    TrimResult earlier = FinishEarlierRun();
    if (earlier != TrimResult::kDone) {
      static_cast<void>(log_.Close());
      return earlier;
    }
    // The log itself is locked too, for as long as this entry works on it.
    made = env_.TryLockExclusive(log_.get());
    if (made.ok()) {
      os::Result<int> held = env_.Duplicate(log_.get());
      made = held.status();
      if (held.ok()) log_lock_ = os::UniqueFd(env_, *held);
    }
    if (!made.ok()) {
      common::SayLine(kMsgWorkNotOpened);
      common::SayDetail(made.error() == EWOULDBLOCK
                            ? log_path_ + ": " + std::string(kOtherRunAtTheLog)
                            : common::FileDetail(log_path_, made.error()));
      static_cast<void>(log_.Close());
      return TrimResult::kWorkFileNotOpened;
    }
    // A log that holds a cut that no record can finish is left as it is.
    TrimResult unfinished = RefuseUnfinishedCut();
    if (unfinished != TrimResult::kDone) return unfinished;
    made = work_->Create();
  }
  if (in_the_way) {
    common::SayLine(kMsgWorkNotOpened);
    common::SayDetail(work_->path() + ": " + std::string(kCauseEntryInTheWay));
    static_cast<void>(log_.Close());
    return TrimResult::kWorkFileNotOpened;
  }
  if (!made.ok()) {
    // Another run's lock, or a permission: the detail says so in words of
    // its own, for a file that the administrator never made.
    common::SayLine(kMsgWorkNotOpened);
    if (made.error() == EWOULDBLOCK) {
      common::SayDetail(log_path_ + ": " + std::string(kOtherRunInTheDirectory));
    } else {
      common::SayDetail(FileDetailNamingOwner(env_, work_->path(), made.error(), kTheLogsDirectory,
                                              [&] { return env_.Stat(work_->directory()); }));
    }
    static_cast<void>(log_.Close());
    if (rules_.remove_after_open_failure) RemoveWorkFile();
    return TrimResult::kWorkFileNotOpened;
  }
  if (dry) {
    ReportLeftovers();
    TrimResult unfinished = RefuseUnfinishedCut();
    if (unfinished != TrimResult::kDone) return unfinished;
  }
  // The kept ranges of the log are only listed while they are few: the
  // rewrite's plan decides whether they go into the work file.
  kept_ = std::make_unique<KeptPart>(env_, log_.get(),
                                     dry ? textio::BufferedWriter::kNoFile : work_->fd());
  // Measured under the lock: what a run that held it wrote is complete.
  info = env_.Stat(log_.get());
  if (!info.ok()) return ReadFailed(info.error());
  log_size_ = info->size;
  log_modified_ = info->modified;
  return TrimResult::kDone;
}

TrimResult TrimJob::Abort(TrimResult result) {
  // What is discarded need not close cleanly.
  static_cast<void>(log_.Close());
  static_cast<void>(work_->descriptor().Close());
  RemoveWorkFile();
  return result;
}

TrimResult TrimJob::ReadFailed(int error) {
  Choice failed = Choice::ReadFailed(error);
  if (failed.kind == Choice::Kind::kStopped) return Abort(TrimResult::kStopped);
  Report(kMsgReadFailed, log_path_, error);
  return Abort(TrimResult::kLogReadFailed);
}

TrimOutcome TrimJob::Run(LogChooser& chooser) {
  TrimOutcome outcome;
  TrimResult rc = Announce();
  if (rc == TrimResult::kDone) {
    chooser.Begin();
    rc = OpenFiles();
  }
  if (rc != TrimResult::kDone) {
    chooser.Describe(outcome.report);
    outcome.result = rc;
    outcome.run_must_end = stuck_;
    return outcome;
  }
  if (!archive_.empty()) hold_.emplace();
  const Choice choice = chooser.Choose({log_.get(), log_size_, log_modified_}, *kept_);
  chooser.Describe(outcome.report);
  if (!archive_.empty()) outcome.report.archive = ArchivePath();
  switch (choice.kind) {
    case Choice::Kind::kKept:
      if (!archive_.empty() && (mode_ == RunMode::kDryRun || !choice.something_cut)) {
        // Nothing is appended in a dry run, nor where nothing is cut.
        const int64_t cut = choice.something_cut ? log_size_ - kept_->kept_bytes() : 0;
        outcome.report.archived_bytes = cut;
        EndStatistics(cut, mode_ == RunMode::kDryRun);
      }
      outcome.report.before = LogSize{.lines = std::nullopt, .bytes = log_size_};
      outcome.report.after = LogSize{
          .lines = std::nullopt, .bytes = choice.something_cut ? kept_->kept_bytes() : log_size_};
      if (choice.figures.unit == TrimFigures::Unit::kLines) {
        outcome.report.before->lines = choice.figures.total;
        outcome.report.after->lines = choice.figures.total - choice.figures.cut;
      }
      rc = choice.something_cut ? RefuseWritersWithoutAppend() : TrimResult::kDone;
      if (rc == TrimResult::kDone) rc = Finish(choice.something_cut, outcome.report);
      break;
    case Choice::Kind::kReadFailed:
      Report(kMsgReadFailed, log_path_, choice.error);
      rc = Abort(TrimResult::kLogReadFailed);
      break;
    case Choice::Kind::kStopped:
      rc = Abort(TrimResult::kStopped);
      break;
    case Choice::Kind::kDateUnreadable:
      rc = Abort(TrimResult::kDateUnreadable);
      break;
  }
  hold_.reset();
  outcome.result = rc;
  outcome.run_must_end = stuck_;
  return outcome;
}

TrimResult TrimJob::RefuseWritersWithoutAppend() {
  const std::vector<os::ProcessName> writers = writers_.WritersOf(log_id_);
  if (writers.empty()) return TrimResult::kDone;
  SayWritersWithoutAppend(log_path_, writers);
  return Abort(TrimResult::kWriterWithoutAppend);
}

TrimResult TrimJob::Finish(bool cut, TrimReport& report_figures) {
  os::Status closed = log_.Close();
  if (!closed.ok()) {
    Report(kMsgLogNotClosed, log_path_, closed.error());
    static_cast<void>(work_->descriptor().Close());
    RemoveWorkFile();
    return TrimResult::kLogNotClosed;
  }
  // The work file is synced only where the rewrite's plan needs it there.
  const bool flushed = kept_->Flush();
  closed = work_->descriptor().Close();
  if (!flushed || !closed.ok()) {
    Report(kMsgWorkNotClosed, work_->path(), flushed ? closed.error() : kept_->error());
    RemoveWorkFile();
    return TrimResult::kWorkFileNotClosed;
  }
  if (mode_ == RunMode::kDryRun) return TrimResult::kDone;  // nothing to replace, nothing made
  // Once the log is being overwritten, SIGINT, SIGTERM and SIGHUP wait
  // until it is whole and the work file is gone.
  std::optional<os::DeferTerminationSignals> defer;
  if (cut && os::StopSignal() != 0) {
    // Told to stop before the log is changed: the log stays as it was.
    RemoveWorkFile();
    return TrimResult::kStopped;
  }
  if (cut) {
    defer.emplace();
    rewrite::ReplaceRequest request;
    request.log_path = log_path_;
    request.log_id = log_id_;
    request.directory = work_->directory();
    request.syncable_directory = work_->lock_fd();
    request.log_name = log_name_;
    request.work_name = std::string(kWorkFileName);
    request.work_id = work_->identity();
    request.read_end = log_size_;
    request.sources = kept_->ranges();
    request.content_in_work_file = kept_->in_work_file();
    if (!archive_.empty()) {
      request.archive = rewrite::ArchiveRequest{archive_, kept_->CutRanges(log_size_), other_logs_,
                                                shared_archives_};
    }
    rewrite::ReplaceResult replaced = rewrite::ReplaceLog(env_, request);
    if (!archive_.empty() && replaced.outcome != rewrite::ReplaceOutcome::kUnchanged) {
      report_figures.archived_bytes = replaced.archived_bytes;
      EndStatistics(replaced.archived_bytes, false);
    }
    hold_.reset();
    if (replaced.outcome == rewrite::ReplaceOutcome::kPending && !replaced.failure) {
      // Writers never left the log alone long enough: the log is marked and
      // the record says how to go on.
      common::SayLine(kMsgCutNotMade);
      common::Say(kMsgPending);
      common::Say(log_path_);
      common::SayLine(kMsgPendingEnd);
      return TrimResult::kCutNotMade;
    }
    if (replaced.outcome != rewrite::ReplaceOutcome::kReplaced) {
      const rewrite::RewriteFailure failure = replaced.failure.value_or(rewrite::RewriteFailure{});
      const ReplaceReport report = ReportOf(replaced.outcome, failure);
      common::SayLine(report.message);
      const std::string named = report.names_archive     ? ArchivePath()
                                : report.names_work_file ? work_->path()
                                                         : log_path_;
      common::SayDetail(named + ": " + CauseText(failure));
      if (replaced.outcome == rewrite::ReplaceOutcome::kPending) {
        // The log is marked as under way and the record says how to go on:
        // both stay, and the next run that meets them finishes the job.
        common::Say(kMsgPending);
        common::Say(log_path_);
        common::SayLine(kMsgPendingEnd);
      } else {
        RemoveWorkFile();
      }
      return report.result;
    }
  }
  os::Status deleted = work_->Delete();
  if (!deleted.ok()) {
    if (rules_.final_deletion_is_fatal) {
      Report(kMsgFatalDelete, work_->path(), deleted.error(), common::TextRole::kEndsRun);
      stuck_ = true;
      return TrimResult::kWorkFileDeletedLate;
    }
    Report(kMsgDeleteFailed, work_->path(), deleted.error());
    RemoveWorkFile();
    return TrimResult::kWorkFileDeletedLate;
  }
  return TrimResult::kDone;
}

}  // namespace trim
