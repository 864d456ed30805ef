#include "driver/run_configuration.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <variant>
#include <vector>

#include "common/ascii_text.h"
#include "common/console.h"
#include "common/decimal_number.h"
#include "common/failure_cause.h"
#include "driver/config_directory.h"
#include "driver/configuration_logs.h"
#include "driver/exit_status.h"
#include "driver/log_paths.h"
#include "driver/read_configuration.h"
#include "platform/env.h"
#include "platform/open_files.h"
#include "platform/path_text.h"
#include "platform/signal_guard.h"
#include "trim/cut_by_bytes.h"
#include "trim/cut_by_date.h"
#include "trim/cut_by_lines.h"
#include "trim/permission_detail.h"
#include "trim/trim_job.h"
#include "trim/writer_look.h"

namespace driver {

namespace {

constexpr std::string_view kMsgConfigNotOpened = "Kann ConfigFile nicht oeffnen ! Abbruch...";
constexpr std::string_view kMsgMissingPassedOver =
    "LogFile nicht vorhanden, übergangen (missingok).";
constexpr std::string_view kMsgNoMatchPassedOver =
    "Keine Datei passt zum Muster, übergangen (missingok).";
constexpr std::string_view kCauseNoMatch = "keine Datei passt zum Muster";

// A faulty entry's message and its detail line, with `role`.
void Report(const FaultyEntry& entry, common::TextRole role = common::TextRole::kMessage) {
  common::SayLine(entry.message, role);
  common::SayDetail(entry.detail, role);
}

// A run that a termination signal stopped (between entries, or while an
// entry read its log: its work file is gone): one line, and 128 + the
// signal as the exit status, as for a process that the signal ended.
int Stopped(int signal) {
  const char* name = signal == SIGINT    ? "SIGINT"
                     : signal == SIGTERM ? "SIGTERM"
                     : signal == SIGHUP  ? "SIGHUP"
                                         : "?";
  common::SayLine(std::string("Lauf durch Signal ") + name + " abgebrochen.",
                  common::TextRole::kEndsRun);
  return 128 + signal;
}

void PrintSummary(int32_t LogAnzahl, int32_t LogNotOk) {
  if (LogAnzahl == 0) {
    common::SayLine("Nichts zu tun.........fertig.");
    return;
  }
  common::SayFormatted("%d LogFiles bearbeitet........\n", LogAnzahl);
  if (LogNotOk > 0) common::SayFormatted("  davon %d fehlerhaft.........fertig.\n", LogNotOk);
}

// A file of a configuration directory that cannot be opened or read: a
// faulty entry in its place.
FaultyEntry UnreadableFile(const std::string& path, int error) {
  return FaultyEntry{kMsgConfigNotOpened, common::FileDetail(path, error), ""};
}

// Reads every configuration file of the directory `path` (config_directory.h)
// into one configuration: the entries of its files in the order of their
// names. A file that cannot be read is a faulty entry; a pattern that ends
// the run, a stop, or a directory that cannot be listed ends the reading.
ConfigurationRead ReadConfigurationDirectory(os::Env& env, const std::string& path,
                                             trim::RunMode mode) {
  ConfigurationRead all;
  os::Result<int> opened = env.OpenAt(AT_FDCWD, path, O_PATH | O_DIRECTORY);
  os::Result<os::UniqueFd> directory = opened.ok()
                                           ? os::Result<os::UniqueFd>(os::UniqueFd(env, *opened))
                                           : os::Failure{opened.error()};
  os::Result<std::vector<std::string>> names =
      directory.ok() ? ConfigFileNames(env, directory->get()) : os::Failure{directory.error()};
  if (!names.ok()) {
    all.end = ConfigurationRead::End::kReadError;
    all.error = names.error();
    return all;
  }
  for (const std::string& name : *names) {
    if (os::StopSignal() != 0) {
      all.end = ConfigurationRead::End::kStopped;
      return all;
    }
    const std::string file = os::JoinPath(path, name);
    // Only plain files are read, also through a symbolic link.
    os::Result<int> look = env.OpenAt(directory->get(), name, O_PATH);
    os::Result<os::FileInfo> info = look.ok() ? env.Stat(*look) : os::Failure{look.error()};
    if (look.ok()) static_cast<void>(env.Close(*look));
    if (info.ok() && !info->regular()) continue;
    os::Result<int> fd = info.ok() ? env.OpenAt(directory->get(), name, O_RDONLY | O_NONBLOCK)
                                   : os::Failure{info.error()};
    if (!fd.ok()) {
      all.entries.emplace_back(UnreadableFile(file, fd.error()));
      continue;
    }
    os::UniqueFd cfg(env, *fd);
    if (mode == trim::RunMode::kDryRun) env.KeepAccessTime(cfg.get());
    ConfigurationRead read = ReadConfiguration(env, cfg.get(), file);
    for (ConfigEntry& entry : read.entries) all.entries.push_back(std::move(entry));
    switch (read.end) {
      case ConfigurationRead::End::kComplete:
        break;
      case ConfigurationRead::End::kReadError:
        all.entries.emplace_back(UnreadableFile(file, read.error));
        break;
      case ConfigurationRead::End::kBadPattern:
      case ConfigurationRead::End::kStopped:
        all.end = read.end;
        all.fault = std::move(read.fault);
        return all;
    }
  }
  return all;
}

// The run over the entries of a configuration: its counters, and the exit
// status once the run must end early.
class EntryRun {
 public:
  // `logs`: the logs of the whole configuration, which no archive may be,
  // and the archives that logs of more than one directory have.
  EntryRun(os::Env& env, trim::RunMode mode, RunReport& report, const ConfigurationLogs& logs)
      : env_(env), mode_(mode), report_(report), writers_(env), logs_(logs) {}

  // A faulty entry, reported in its place.
  void Reject(const FaultyEntry& faulty) {
    report_.StartEntry();
    Report(faulty);
    ++LogNotOk;
    report_.EndEntry({.log = faulty.log_path,
                      .kind = std::nullopt,
                      .result = std::nullopt,
                      .faulty = true,
                      .figures = {}});
  }

  // Carries out the entry on every log that its path names (log_paths.h),
  // each as an entry of its own; false when the run must end (status()).
  bool CarryOut(const EntryJob& job);

  int32_t handled() const { return LogAnzahl; }
  int32_t faulty() const { return LogNotOk; }
  int status() const { return status_; }

 private:
  // Trims the one log `log`; false when the run must end.
  bool Trim(const EntryJob& job, std::string_view log);
  // One block for an entry whose log is not there: passed over (`passed_over`,
  // under missingok) or failed as a log that cannot be opened, with `cause`.
  void Missing(const EntryJob& job, std::string_view passed_over, std::string_view cause);

  os::Env& env_;
  trim::RunMode mode_;
  RunReport& report_;
  // Which processes write which logs without O_APPEND: looked up once,
  // when the first log is to be cut.
  trim::WriterLook writers_;
  const ConfigurationLogs& logs_;
  int32_t LogAnzahl = 0;
  int32_t LogNotOk = 0;
  int status_ = kExitOk;
};

bool EntryRun::Trim(const EntryJob& job, std::string_view log) {
  ++LogAnzahl;
  report_.StartEntry();
  trim::TrimOutcome outcome;
  const trim::ArchiveTarget archive{.path = job.options.archive,
                                    .other_logs = &logs_.logs,
                                    .shared_archives = &logs_.shared_archives};
  switch (job.kind) {
    case ByDate:
      outcome = trim::CutItByDate(env_, log, common::ClampToInt32(job.number), job.layout, mode_,
                                  writers_, archive);
      break;
    case ByLines:
      outcome = trim::CutItByLines(env_, log, job.number, mode_, writers_, archive);
      break;
    case ByBytes:
      outcome = trim::CutItByBytes(env_, log, job.number, mode_, writers_, archive);
      break;
  }
  report_.EndEntry({.log = common::StripTrailingWhiteSpace(log),
                    .kind = job.kind,
                    .result = static_cast<int32_t>(outcome.result),
                    .faulty = outcome.result != trim::TrimResult::kDone || outcome.run_must_end,
                    .figures = outcome.report});
  if (outcome.run_must_end) {
    status_ = kExitWorkFileStuck;
    return false;
  }
  if (outcome.result != trim::TrimResult::kDone) ++LogNotOk;
  return true;
}

void EntryRun::Missing(const EntryJob& job, std::string_view passed_over, std::string_view cause) {
  const bool passed = job.options.missing_ok && !passed_over.empty();
  ++LogAnzahl;
  report_.StartEntry();
  common::Say("Bearbeite ", common::TextRole::kHeading);
  common::Say(job.log_path, common::TextRole::kHeading);
  common::Say(".\n", common::TextRole::kHeading);
  if (passed) {
    common::SayLine(passed_over);
  } else {
    common::SayLine(trim::kMsgLogNotOpened);
    common::SayDetail(common::StripTrailingWhiteSpace(job.log_path) + ": " + std::string(cause));
    ++LogNotOk;
  }
  report_.EndEntry({.log = common::StripTrailingWhiteSpace(job.log_path),
                    .kind = job.kind,
                    .result = static_cast<int32_t>(passed ? trim::TrimResult::kDone
                                                          : trim::TrimResult::kLogNotOpened),
                    .faulty = !passed,
                    .figures = {}});
}

bool EntryRun::CarryOut(const EntryJob& job) {
  os::Env& env = env_;
  LogPaths logs = FindLogs(env, job.log_path);
  switch (logs.kind) {
    case LogPaths::Kind::kAsWritten:
      if (job.options.missing_ok && !Exists(env, common::StripTrailingWhiteSpace(job.log_path))) {
        Missing(job, kMsgMissingPassedOver, "");
        return true;
      }
      return Trim(job, job.log_path);
    case LogPaths::Kind::kFailed:
      Missing(job, "", common::CauseOf(logs.error));
      return true;
    case LogPaths::Kind::kMatches:
      break;
  }
  bool any = false;
  for (const std::string& match : logs.matches) {
    if (os::StopSignal() != 0) return true;  // the caller stops the run
    if (!IsLogMatch(env, match)) continue;
    any = true;
    if (!Trim(job, match)) return false;
  }
  if (!any) Missing(job, kMsgNoMatchPassedOver, kCauseNoMatch);
  return true;
}

}  // namespace

int RunConfiguration(os::Env& env, std::string_view CfgFileName, trim::RunMode mode,
                     RunReport& report) {
  std::string path = common::StripTrailingWhiteSpace(CfgFileName);
  os::Result<os::UniqueFd> Cfg = os::OpenForReading(env, path);
  // The whole configuration is read and checked before any entry is
  // carried out: a configuration that ends the run changes nothing. A
  // directory's files are one configuration.
  ConfigurationRead read;
  if (!Cfg.ok() && Cfg.error() == EISDIR) {
    read = ReadConfigurationDirectory(env, path, mode);
  } else if (!Cfg.ok()) {
    common::SayLine(kMsgConfigNotOpened, common::TextRole::kEndsRun);
    common::SayDetail(trim::FileDetailNamingOwner(env, path, Cfg.error(), "das ConfigFile",
                                                  [&] { return env.StatAt(AT_FDCWD, path); }),
                      common::TextRole::kEndsRun);
    return kExitConfigNotOpened;
  } else {
    if (mode == trim::RunMode::kDryRun) env.KeepAccessTime(Cfg->get());
    read = ReadConfiguration(env, Cfg->get());
  }

  // The logs of the whole configuration and their archives, looked up
  // only where an entry keeps what it cuts.
  ConfigurationLogs logs;
  const bool archives = std::any_of(read.entries.begin(), read.entries.end(), [](const auto& e) {
    const auto* job = std::get_if<EntryJob>(&e);
    return job != nullptr && !job->options.archive.empty();
  });
  if (read.end == ConfigurationRead::End::kComplete && archives) {
    logs = LogsOfConfiguration(env, read.entries);
  }
  EntryRun run(env, mode, report, logs);
  switch (read.end) {
    case ConfigurationRead::End::kComplete:
      break;
    case ConfigurationRead::End::kStopped:
      return Stopped(os::StopSignal());
    case ConfigurationRead::End::kReadError:
      common::SayLine(kMsgConfigNotOpened, common::TextRole::kEndsRun);
      common::SayDetail(common::FileDetail(path, read.error), common::TextRole::kEndsRun);
      return kExitConfigNotOpened;
    case ConfigurationRead::End::kBadPattern:
      // The faulty entries before it, then the pattern's message.
      for (const ConfigEntry& entry : read.entries) {
        if (const auto* faulty = std::get_if<FaultyEntry>(&entry)) run.Reject(*faulty);
      }
      Report(read.fault, common::TextRole::kEndsRun);
      return kExitBadPattern;
  }

  for (const ConfigEntry& entry : read.entries) {
    if (os::StopSignal() != 0) return Stopped(os::StopSignal());
    if (const auto* faulty = std::get_if<FaultyEntry>(&entry)) {
      run.Reject(*faulty);
    } else if (!run.CarryOut(std::get<EntryJob>(entry))) {
      return run.status();
    }
  }
  if (os::StopSignal() != 0) return Stopped(os::StopSignal());
  PrintSummary(run.handled(), run.faulty());
  return kExitOk;
}

}  // namespace driver
