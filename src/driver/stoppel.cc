// The entry point: banner, command line, the run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>

#include "common/console.h"
#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "driver/run_configuration.h"
#include "driver/run_report.h"
#include "platform/env.h"
#include "platform/posix_env.h"
#include "platform/signal_guard.h"
#include "stoppel_version.h"

namespace {

constexpr std::string_view kVersion = "Stoppel " STOPPEL_VERSION;
constexpr std::string_view kDryRunDone = "Probelauf: nichts wurde geaendert.";

void Banner() {
  common::SayLine("\n  Stoppel V" STOPPEL_VERSION "  Logfile-Komprimierer   (c) Stoppel-Team\n");
}

// The lines that --help adds to the usage text.
void OptionenHilfe() {
  common::SayLine("\n Stoppel [Optionen] [--] <CfgFileName>");
  common::SayLine("     -n, --dry-run : Probelauf: alles berichten, nichts aendern");
  common::SayLine("         --strict  : Status 3, wenn ein Eintrag fehlerhaft war");
  common::SayLine("     -q, --quiet   : nur fehlerhafte Eintraege und Abbrueche ausgeben");
  common::SayLine("         --json    : Bericht als JSON-Zeilen");
  common::SayLine("     -h, --help    : diese Hilfe");
  common::SayLine("         --version : Versionsnummer ausgeben");
  common::SayLine("     --            : Ende der Optionen");
}

// Whether standard output is the systemd journal: the variable
// JOURNAL_STREAM names its device and inode.
bool OutputIsJournal(os::Env& env) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  os::Result<os::FileInfo> out = env.Stat(STDOUT_FILENO);
  return out.ok() && driver::JournalStreamNames(stream, out->id);
}

}  // namespace

void AufrufHilfe(common::TextRole role = common::TextRole::kMessage) {
  common::SayLine("Aufruf :", role);
  common::SayLine("\n Stoppel <CfgFileName>", role);
  common::SayLine("     CfgFileName : Filename des ConfigFiles", role);
}

int main(int argc, char** argv) {
  // Each line reaches its reader at once, also through a pipe: a run that
  // a signal ends keeps what it reported.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Every call of the program into the operating system goes through this
  // Env.
  os::PosixEnv env;
  std::span<char* const> args(argv, static_cast<size_t>(argc));
  const driver::CommandLine line = driver::ReadCommandLine(args.empty() ? args : args.subspan(1));
  const bool journal = OutputIsJournal(env);
  if (line.command != driver::Command::kRun) {
    // Help, version and a wrong command line: the texts as they are.
    driver::RunReport report({.journal = journal});
    if (line.command == driver::Command::kVersion) {
      common::SayLine(kVersion);
      return driver::kExitOk;
    }
    Banner();
    if (line.command == driver::Command::kHelp) {
      AufrufHilfe();
      OptionenHilfe();
      return driver::kExitOk;
    }
    if (line.command == driver::Command::kUnknownOption) {
      common::Say("Unbekannte Option ", common::TextRole::kEndsRun);
      common::Say(line.argument, common::TextRole::kEndsRun);
      common::SayLine(" ! Abbruch...", common::TextRole::kEndsRun);
    }
    AufrufHilfe(common::TextRole::kEndsRun);
    return driver::kExitUsage;
  }
  driver::RunReport report(
      {.format = line.json ? driver::ReportFormat::kJson : driver::ReportFormat::kText,
       .quiet = line.quiet,
       .journal = journal,
       .dry_run = line.mode == trim::RunMode::kDryRun});
  Banner();
  // SIGINT, SIGTERM and SIGHUP stop the run at its next step, which
  // removes its work file first.
  os::CatchTerminationSignals stop_on_signals;
  int status = driver::RunConfiguration(env, line.argument, line.mode, report);
  if (line.mode == trim::RunMode::kDryRun) common::SayLine(kDryRunDone);
  if (line.strict && status == driver::kExitOk && report.faulty() > 0)
    status = driver::kExitFaultyEntries;
  report.Finish(status);
  return status;
}
