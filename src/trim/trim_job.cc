#include "trim/trim_job.h"

#include <cerrno>
#include <optional>

#include "common/console.h"
#include "common/failure_cause.h"
#include "platform/file_system.h"
#include "platform/open_log.h"
#include "platform/signal_guard.h"
#include "trim/replace_log.h"

namespace {
constexpr std::string_view kMsgLogNotOpened = "Konnte LogFile nicht öffnen ! Abbruch ...";
constexpr std::string_view kMsgWorkNotOpened = "Fehler beim Schreiben des LogFiles ! Abbruch ...";
constexpr std::string_view kMsgLogNotClosed = "Fehler beim Schliessen des LogFiles ! Abbruch ...";
constexpr std::string_view kMsgWorkNotClosed =
    "Fehler beim Schliessen des gekürzten LogFiles ! Abbruch ...";
constexpr std::string_view kMsgReplaceFailed =
    "Fehler beim Schreiben des gekuerzten LogFiles ! Abbruch ...";
constexpr std::string_view kMsgDeleteFailed = "Fehler beim Löschen des Temp-Files ! Abbruch ...";
constexpr std::string_view kMsgFatalDelete =
    "FATALER Fehler beim Löschen des Temp-Files ! Abbruch ...";
constexpr std::string_view kMsgReadFailed = "Fehler beim Lesen des LogFiles ! Abbruch ...";
constexpr std::string_view kMsgLogIsWorkFile =
    "LogFile traegt den Namen des Temp-Files ! Abbruch ...";
constexpr std::string_view kMsgPartlyWritten =
    "LogFile nur teilweise ueberschrieben, sein neuer Inhalt steht in ";
constexpr std::string_view kMsgPartlyWrittenEnd = " ! Abbruch ...";
// Why the log cannot be opened: the refusals of OpenLog in words of their
// own, any other cause as for every file.
std::string LogOpenCause(int error) {
  switch (error) {
    case EPERM:
      return "symbolischer Verweis eines anderen Benutzers, wird nicht verfolgt";
    case EMLINK:
      return "hat mehrere Namen (harte Links), wird nicht gekürzt";
    case ELOOP:
      return "zu viele symbolische Verweise";
    default:
      return CauseOf(error);
  }
}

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

// A message, and its detail line naming the file and the cause `error`.
void TrimJob::Report(std::string_view message, std::string_view path, int error) {
  SayLine(message);
  SayDetail(FileDetail(path, error));
}

bool TrimJob::RemoveWorkFile() {
  if (work_ == nullptr || work_->RemoveIfExists()) return true;
  Report(kMsgFatalDelete, work_->path(), errno);
  stuck_ = true;
  return false;
}

void TrimJob::ReportLeftovers() const {
  os::FileInfo info;
  if (os::StatNoFollow(work_->directory(), std::string(kWorkFileName), &info)) {
    Say(kDryLeftoverWorkFile);
    Say(work_->path());
    SayLine(kDryLeftAlone);
  }
  for (int n = 0; n < kPreservedNames; ++n) {
    std::string name = PreservedName(log_name_, n);
    if (!os::StatNoFollow(work_->directory(), name, &info)) continue;
    Say(kDryKeptContent);
    Say(work_->PathOf(name));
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
  // The rules for links and hard links are OpenLog's; a refusal is a log
  // that cannot be opened.
  os::LogLocation where;
  log_ = os::OpenLog(log_path_, os::LogAccess::kRead, &where);
  os::FileInfo info;
  if (!log_.valid() || !os::Stat(log_.get(), &info)) {
    SayLine(kMsgLogNotOpened);
    SayDetail(log_path_ + ": " + LogOpenCause(errno));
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
  const bool dry = mode_ == RunMode::kDryRun;
  if (dry) os::KeepAccessTime(log_.get());
  if (!(dry ? work_->CouldCreate() : work_->Create())) {
    Report(kMsgWorkNotOpened, work_->path(), errno);
    log_.Close();
    if (rules_.remove_after_open_failure) RemoveWorkFile();
    return Result(kWorkFileNotOpened);
  }
  if (dry) ReportLeftovers();
  out_ =
      std::make_unique<textio::BufferedWriter>(dry ? textio::BufferedWriter::kNoFile : work_->fd());
  // Measured under the lock: what a run that held it wrote is complete.
  if (!os::Stat(log_.get(), &info)) return ReadFailed();
  log_size_ = info.size;
  log_modified_ = info.modified;
  return kDone;
}

int32_t TrimJob::Abort(int32_t result) {
  log_.Close();
  work_->descriptor().Close();
  RemoveWorkFile();
  return Result(result);
}

int32_t TrimJob::ReadFailed() {
  Report(kMsgReadFailed, log_path_, errno);
  return Abort(kLogReadFailed);
}

int32_t TrimJob::Finish(bool cut) {
  if (!log_.Close()) {
    Report(kMsgLogNotClosed, log_path_, errno);
    work_->descriptor().Close();
    RemoveWorkFile();
    return Result(kWorkFileNotOpened);
  }
  // The work file is synced only where the replacement needs it there.
  bool flushed = out_->Flush();
  bool closed = work_->descriptor().Close();
  if (!closed || !flushed) {
    Report(kMsgWorkNotClosed, work_->path(), flushed ? errno : out_->error());
    RemoveWorkFile();
    return Result(kWorkFileNotClosed);
  }
  if (mode_ == RunMode::kDryRun) return kDone;  // nothing to replace, nothing made
  // Once the log is being overwritten, SIGINT, SIGTERM and SIGHUP wait
  // until it is whole and the work file is gone.
  std::optional<os::DeferTerminationSignals> defer;
  if (cut) {
    defer.emplace();
    ReplaceRequest request{
        log_path_,         log_id_,   work_->directory(), std::string(kWorkFileName),
        work_->identity(), log_size_, kept_from_};
    ReplaceOutcome outcome = ReplaceLog(request);
    const int error = errno;
    if (outcome == ReplaceOutcome::kUnchanged) {
      Report(kMsgReplaceFailed, log_path_, error);
      RemoveWorkFile();
      return Result(kReplaceFailed);
    }
    if (outcome == ReplaceOutcome::kDamaged) {
      // The log was partly overwritten: its whole new content is in the
      // work file, which is kept under a name that no run removes.
      Report(kMsgReplaceFailed, log_path_, error);
      std::string kept = work_->Preserve(log_name_);
      Say(kMsgPartlyWritten);
      Say(kept);
      SayLine(kMsgPartlyWrittenEnd);
      return kLogPartlyWritten;
    }
  }
  if (!work_->Delete()) {
    if (rules_.final_deletion_is_fatal) {
      Report(kMsgFatalDelete, work_->path(), errno);
      return kFatalWorkFileStuck;
    }
    Report(kMsgDeleteFailed, work_->path(), errno);
    RemoveWorkFile();
    return Result(kWorkFileDeletedLate);
  }
  return kDone;
}
