#include "trim/trim_job.h"

#include <optional>

#include "driver/console.h"
#include "platform/file_system.h"
#include "platform/signal_guard.h"
#include "textio/raw_text.h"
#include "trim/replace_log.h"

namespace {
constexpr std::string_view kMsgLogNotOpened =
    "Konnte LogFile nicht \x94"
    "ffnen ! Abbruch ...";
constexpr std::string_view kMsgWorkNotOpened = "Fehler beim Schreiben des LogFiles ! Abbruch ...";
constexpr std::string_view kMsgLogNotClosed = "Fehler beim Schliessen des LogFiles ! Abbruch ...";
constexpr std::string_view kMsgWorkNotClosed =
    "Fehler beim Schliessen des gek\x81rzten LogFiles ! Abbruch ...";
constexpr std::string_view kMsgReplaceFailed =
    "Fehler beim Schreiben des gekuerzten LogFiles ! Abbruch ...";
constexpr std::string_view kMsgDeleteFailed = "Fehler beim L\x94schen des Temp-Files ! Abbruch ...";
constexpr std::string_view kMsgFatalDelete =
    "FATALER Fehler beim L\x94schen des Temp-Files ! Abbruch ...";
constexpr std::string_view kMsgReadFailed = "Fehler beim Lesen des LogFiles ! Abbruch ...";
constexpr std::string_view kMsgLogIsWorkFile =
    "LogFile traegt den Namen des Temp-Files ! Abbruch ...";
constexpr std::string_view kMsgPartlyWritten =
    "LogFile nur teilweise ueberschrieben, sein neuer Inhalt steht in ";
constexpr std::string_view kMsgPartlyWrittenEnd = " ! Abbruch ...";
constexpr std::string_view kDryLeftoverWorkFile = "Probelauf: altes Temp-File ";
constexpr std::string_view kDryKeptContent = "Probelauf: neuer Inhalt eines abgebrochenen Laufs ";
constexpr std::string_view kDryLeftAlone = " vorhanden, bleibt unberuehrt.";
}  // namespace

TrimJob::TrimJob(std::string_view FileName, TrimRules rules, RunMode mode)
    : announced_name_(FileName),
      rules_(rules),
      mode_(mode),
      log_path_(StripTrailingWhiteSpace(FileName)) {}

int32_t TrimJob::Result(int32_t result) {
  return stuck_ ? kFatalWorkFileStuck : result;
}

bool TrimJob::RemoveWorkFile() {
  if (work_ == nullptr || work_->RemoveIfExists()) return true;
  SayLine(kMsgFatalDelete);
  stuck_ = true;
  return false;
}

void TrimJob::ReportLeftovers() const {
  os::FileInfo info;
  if (os::StatNoFollow(work_->path(), &info)) {
    Say(kDryLeftoverWorkFile);
    Say(work_->path());
    SayLine(kDryLeftAlone);
  }
  for (int n = 0; n < kPreservedNames; ++n) {
    std::string name = PreservedName(log_path_, n);
    if (!os::StatNoFollow(name, &info)) continue;
    Say(kDryKeptContent);
    Say(name);
    SayLine(kDryLeftAlone);
  }
}

int32_t TrimJob::Announce() {
  Say("Bearbeite ");
  Say(announced_name_);
  Say(".\n");
  if (NamesWorkFile(log_path_)) {
    SayLine(kMsgLogIsWorkFile);
    return kLogIsWorkFile;
  }
  return kDone;
}

int32_t TrimJob::OpenFiles() {
  // A name with a NUL byte names no file; it must not be cut short to one.
  if (log_path_.find('\0') == std::string::npos) log_ = os::OpenRegularForReading(log_path_);
  os::FileInfo info;
  if (!log_.valid() || !os::Stat(log_.get(), &info)) {
    SayLine(kMsgLogNotOpened);
    return kLogNotOpened;
  }
  log_id_ = info.id;
  work_ = std::make_unique<WorkFile>(WorkFilePath(log_path_), log_id_);
  const bool dry = mode_ == RunMode::kDryRun;
  if (dry) os::KeepAccessTime(log_.get());
  if (!(dry ? work_->CouldCreate() : work_->Create())) {
    SayLine(kMsgWorkNotOpened);
    log_.Close();
    if (rules_.remove_after_open_failure) RemoveWorkFile();
    return Result(kWorkFileNotOpened);
  }
  if (dry) ReportLeftovers();
  out_ =
      std::make_unique<textio::BufferedWriter>(dry ? textio::BufferedWriter::kNoFile : work_->fd());
  lines_ = std::make_unique<textio::LineEndWriter>(*out_);
  // Measured under the lock: what a run that held it wrote is complete.
  if (!os::Stat(log_.get(), &info) || (text_end_ = textio::TextEnd(log_.get(), info.size)) < 0) {
    return ReadFailed();
  }
  log_size_ = info.size;
  return kDone;
}

int32_t TrimJob::Abort(int32_t result) {
  log_.Close();
  work_->descriptor().Close();
  RemoveWorkFile();
  return Result(result);
}

int32_t TrimJob::ReadFailed() {
  SayLine(kMsgReadFailed);
  return Abort(kLogReadFailed);
}

int32_t TrimJob::Finish(bool cut) {
  if (!log_.Close()) {
    SayLine(kMsgLogNotClosed);
    work_->descriptor().Close();
    RemoveWorkFile();
    return Result(kWorkFileNotOpened);
  }
  // The work file is synced only where the replacement needs it there.
  bool flushed = out_->Flush();
  if (!work_->descriptor().Close() || !flushed) {
    SayLine(kMsgWorkNotClosed);
    RemoveWorkFile();
    return Result(kWorkFileNotClosed);
  }
  if (mode_ == RunMode::kDryRun) return kDone;  // nothing to replace, nothing made
  // Once the log is being overwritten, SIGINT, SIGTERM and SIGHUP wait
  // until it is whole and the work file is gone.
  std::optional<os::DeferTerminationSignals> defer;
  if (cut) {
    defer.emplace();
    ReplaceRequest request{log_path_,         log_id_,   work_->path(),
                           work_->identity(), text_end_, kept_from_};
    ReplaceOutcome outcome = ReplaceLog(request);
    if (outcome == ReplaceOutcome::kUnchanged) {
      SayLine(kMsgReplaceFailed);
      RemoveWorkFile();
      return Result(kReplaceFailed);
    }
    if (outcome == ReplaceOutcome::kDamaged) {
      // The log was partly overwritten: its whole new content is in the
      // work file, which is kept under a name that no run removes.
      SayLine(kMsgReplaceFailed);
      std::string kept = work_->Preserve(log_path_);
      Say(kMsgPartlyWritten);
      Say(kept);
      SayLine(kMsgPartlyWrittenEnd);
      return kLogPartlyWritten;
    }
  }
  if (!work_->Delete()) {
    if (rules_.final_deletion_is_fatal) {
      SayLine(kMsgFatalDelete);
      return kFatalWorkFileStuck;
    }
    SayLine(kMsgDeleteFailed);
    RemoveWorkFile();
    return Result(kWorkFileDeletedLate);
  }
  return kDone;
}
