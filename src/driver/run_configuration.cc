#include "driver/run_configuration.h"

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <variant>

#include "common/ascii_text.h"
#include "common/console.h"
#include "common/decimal_number.h"
#include "common/failure_cause.h"
#include "driver/exit_status.h"
#include "driver/read_configuration.h"
#include "platform/env.h"
#include "platform/open_files.h"
#include "platform/signal_guard.h"
#include "trim/cut_by_bytes.h"
#include "trim/cut_by_date.h"
#include "trim/cut_by_lines.h"
#include "trim/permission_detail.h"
#include "trim/writer_look.h"

namespace {

constexpr std::string_view kMsgConfigNotOpened = "Kann ConfigFile nicht oeffnen ! Abbruch...";

// A faulty entry's message and its detail line, with `role`.
void Report(const FaultyEntry& entry, TextRole role = TextRole::kMessage) {
  SayLine(entry.message, role);
  SayDetail(entry.detail, role);
}

// A run that a termination signal stopped (between entries, or while an
// entry read its log: its work file is gone): one line, and 128 + the
// signal as the exit status, as for a process that the signal ended.
int Stopped(int signal) {
  const char* name = signal == SIGINT    ? "SIGINT"
                     : signal == SIGTERM ? "SIGTERM"
                     : signal == SIGHUP  ? "SIGHUP"
                                         : "?";
  SayLine(std::string("Lauf durch Signal ") + name + " abgebrochen.", TextRole::kEndsRun);
  return 128 + signal;
}

void PrintSummary(int32_t LogAnzahl, int32_t LogNotOk) {
  if (LogAnzahl == 0) {
    SayLine("Nichts zu tun.........fertig.");
    return;
  }
  SayFormatted("%d LogFiles bearbeitet........\n", LogAnzahl);
  if (LogNotOk > 0) SayFormatted("  davon %d fehlerhaft.........fertig.\n", LogNotOk);
}

}  // namespace

int RunConfiguration(std::string_view CfgFileName, RunMode mode, RunReport& report) {
  std::string path = StripTrailingWhiteSpace(CfgFileName);
  os::Result<os::UniqueFd> Cfg = os::OpenForReading(path);
  if (!Cfg.ok()) {
    SayLine(kMsgConfigNotOpened, TextRole::kEndsRun);
    SayDetail(FileDetailNamingOwner(path, Cfg.error(), "das ConfigFile",
                                    [&] { return os::CurrentEnv().StatAt(AT_FDCWD, path); }),
              TextRole::kEndsRun);
    return kExitConfigNotOpened;
  }
  if (mode == RunMode::kDryRun) os::CurrentEnv().KeepAccessTime(Cfg->get());

  // A faulty entry, reported in its place.
  int32_t LogNotOk = 0;
  auto reject = [&](const FaultyEntry& faulty) {
    report.StartEntry();
    Report(faulty);
    ++LogNotOk;
    report.EndEntry({.log = faulty.log_path,
                     .kind = std::nullopt,
                     .result = std::nullopt,
                     .faulty = true,
                     .figures = {}});
  };

  // The whole configuration is read and checked before any entry is
  // carried out: a configuration that ends the run changes nothing.
  ConfigurationRead read = ReadConfiguration(Cfg->get());
  switch (read.end) {
    case ConfigurationRead::End::kComplete:
      break;
    case ConfigurationRead::End::kStopped:
      return Stopped(os::StopSignal());
    case ConfigurationRead::End::kReadError:
      SayLine(kMsgConfigNotOpened, TextRole::kEndsRun);
      SayDetail(FileDetail(path, read.error), TextRole::kEndsRun);
      return kExitConfigNotOpened;
    case ConfigurationRead::End::kBadPattern:
      // The faulty entries before it, then the pattern's message.
      for (const ConfigEntry& entry : read.entries) {
        if (const auto* faulty = std::get_if<FaultyEntry>(&entry)) reject(*faulty);
      }
      Report(read.fault, TextRole::kEndsRun);
      return kExitBadPattern;
  }

  int32_t LogAnzahl = 0;
  // Which processes write which logs without O_APPEND: looked up once,
  // when the first log is to be cut.
  WriterLook writers(os::CurrentEnv());
  for (const ConfigEntry& entry : read.entries) {
    if (os::StopSignal() != 0) return Stopped(os::StopSignal());
    if (const auto* faulty = std::get_if<FaultyEntry>(&entry)) {
      reject(*faulty);
      continue;
    }
    const EntryJob& job = std::get<EntryJob>(entry);
    ++LogAnzahl;
    report.StartEntry();
    TrimOutcome outcome;
    switch (job.kind) {
      case ByDate:
        outcome = CutItByDate(job.log_path, ClampToInt32(job.number), job.layout, mode, writers,
                              job.archive);
        break;
      case ByLines:
        outcome = CutItByLines(job.log_path, job.number, mode, writers, job.archive);
        break;
      case ByBytes:
        outcome = CutItByBytes(job.log_path, job.number, mode, writers, job.archive);
        break;
    }
    report.EndEntry({.log = StripTrailingWhiteSpace(job.log_path),
                     .kind = job.kind,
                     .result = static_cast<int32_t>(outcome.result),
                     .faulty = outcome.result != TrimResult::kDone || outcome.run_must_end,
                     .figures = outcome.report});
    if (outcome.run_must_end) return kExitWorkFileStuck;
    if (outcome.result != TrimResult::kDone) ++LogNotOk;
  }
  if (os::StopSignal() != 0) return Stopped(os::StopSignal());
  PrintSummary(LogAnzahl, LogNotOk);
  return kExitOk;
}
