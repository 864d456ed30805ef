#include "trim/trim_job.h"

#include <optional>

#include "driver/console.h"
#include "platform/file_system.h"
#include "platform/open_log.h"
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
}  // namespace

TrimJob::TrimJob(std::string_view FileName, TrimRules rules)
    : announced_name_(FileName), rules_(rules), log_path_(StripTrailingWhiteSpace(FileName)) {}

int32_t TrimJob::Result(int32_t result) {
  return stuck_ ? kFatalWorkFileStuck : result;
}

bool TrimJob::RemoveWorkFile() {
  if (work_ == nullptr || work_->RemoveIfExists()) return true;
  SayLine(kMsgFatalDelete);
  stuck_ = true;
  return false;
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
  // The rules for links and hard links are OpenLog's; a refusal is a log
  // that cannot be opened.
  os::LogLocation where;
  log_ = os::OpenLog(log_path_, os::LogAccess::kRead, &where);
  os::FileInfo info;
  if (!log_.valid() || !os::Stat(log_.get(), &info)) {
    SayLine(kMsgLogNotOpened);
    return kLogNotOpened;
  }
  if (where.name == kWorkFileName) {  // a link led to a work file
    log_.Close();
    SayLine(kMsgLogIsWorkFile);
    return kLogIsWorkFile;
  }
  log_id_ = info.id;
  log_name_ = where.name;
  log_directory_ = std::move(where.directory);
  work_ = std::make_unique<WorkFile>(log_directory_.get(), where.directory_path, log_id_);
  if (!work_->Create()) {
    SayLine(kMsgWorkNotOpened);
    log_.Close();
    if (rules_.remove_after_open_failure) RemoveWorkFile();
    return Result(kWorkFileNotOpened);
  }
  out_ = std::make_unique<textio::BufferedWriter>(work_->fd());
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
  // Once the log is being overwritten, SIGINT, SIGTERM and SIGHUP wait
  // until it is whole and the work file is gone.
  std::optional<os::DeferTerminationSignals> defer;
  if (cut) {
    defer.emplace();
    ReplaceRequest request{
        log_path_,         log_id_,   work_->directory(), std::string(kWorkFileName),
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
      std::string kept = work_->Preserve(log_name_);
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
