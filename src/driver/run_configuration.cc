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

namespace driver {

namespace {

constexpr std::string_view kMsgConfigNotOpened = "Kann ConfigFile nicht oeffnen ! Abbruch...";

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

}  // namespace

int RunConfiguration(os::Env& env, std::string_view CfgFileName, trim::RunMode mode,
                     RunReport& report) {
  std::string path = common::StripTrailingWhiteSpace(CfgFileName);
  os::Result<os::UniqueFd> Cfg = os::OpenForReading(env, path);
  if (!Cfg.ok()) {
    common::SayLine(kMsgConfigNotOpened, common::TextRole::kEndsRun);
    common::SayDetail(trim::FileDetailNamingOwner(env, path, Cfg.error(), "das ConfigFile",
                                                  [&] { return env.StatAt(AT_FDCWD, path); }),
                      common::TextRole::kEndsRun);
    return kExitConfigNotOpened;
  }
  if (mode == trim::RunMode::kDryRun) env.KeepAccessTime(Cfg->get());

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
  ConfigurationRead read = ReadConfiguration(env, Cfg->get());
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
        if (const auto* faulty = std::get_if<FaultyEntry>(&entry)) reject(*faulty);
      }
      Report(read.fault, common::TextRole::kEndsRun);
      return kExitBadPattern;
  }

  int32_t LogAnzahl = 0;
  // Which processes write which logs without O_APPEND: looked up once,
  // when the first log is to be cut.
  trim::WriterLook writers(env);
  for (const ConfigEntry& entry : read.entries) {
    if (os::StopSignal() != 0) return Stopped(os::StopSignal());
    if (const auto* faulty = std::get_if<FaultyEntry>(&entry)) {
      reject(*faulty);
      continue;
    }
    const EntryJob& job = std::get<EntryJob>(entry);
    ++LogAnzahl;
    report.StartEntry();
    trim::TrimOutcome outcome;
    switch (job.kind) {
      case ByDate:
        outcome = trim::CutItByDate(env, job.log_path, common::ClampToInt32(job.number), job.layout,
                                    mode, writers);
        break;
      case ByLines:
        outcome = trim::CutItByLines(env, job.log_path, job.number, mode, writers);
        break;
      case ByBytes:
        outcome = trim::CutItByBytes(env, job.log_path, job.number, mode, writers);
        break;
    }
    report.EndEntry({.log = common::StripTrailingWhiteSpace(job.log_path),
                     .kind = job.kind,
                     .result = static_cast<int32_t>(outcome.result),
                     .faulty = outcome.result != trim::TrimResult::kDone || outcome.run_must_end,
                     .figures = outcome.report});
    if (outcome.run_must_end) return kExitWorkFileStuck;
    if (outcome.result != trim::TrimResult::kDone) ++LogNotOk;
  }
  if (os::StopSignal() != 0) return Stopped(os::StopSignal());
  PrintSummary(LogAnzahl, LogNotOk);
  return kExitOk;
}

}  // namespace driver
