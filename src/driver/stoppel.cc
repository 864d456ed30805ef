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
#include "platform/signal_guard.h"
#include "stoppel_version.h"

namespace {

constexpr std::string_view kVersion = "Stoppel " STOPPEL_VERSION;
constexpr std::string_view kDryRunDone = "Probelauf: nichts wurde geaendert.";

void Banner() {
  SayLine("\n  Stoppel V" STOPPEL_VERSION "  Logfile-Komprimierer   (c) Stoppel-Team\n");
}

// The lines that --help adds to the usage text.
void OptionenHilfe() {
  SayLine("\n Stoppel [Optionen] [--] <CfgFileName>");
  SayLine("     -n, --dry-run : Probelauf: alles berichten, nichts aendern");
  SayLine("         --strict  : Status 3, wenn ein Eintrag fehlerhaft war");
  SayLine("     -q, --quiet   : nur fehlerhafte Eintraege und Abbrueche ausgeben");
  SayLine("         --json    : Bericht als JSON-Zeilen");
  SayLine("     -h, --help    : diese Hilfe");
  SayLine("         --version : Versionsnummer ausgeben");
  SayLine("     --            : Ende der Optionen");
}

// Whether standard output is the systemd journal: the variable
// JOURNAL_STREAM names its device and inode.
bool OutputIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  os::Result<os::FileInfo> out = os::CurrentEnv().Stat(STDOUT_FILENO);
  return out.ok() && JournalStreamNames(stream, out->id);
}

}  // namespace

void AufrufHilfe(TextRole role = TextRole::kMessage) {
  SayLine("Aufruf :", role);
  SayLine("\n Stoppel <CfgFileName>", role);
  SayLine("     CfgFileName : Filename des ConfigFiles", role);
}

int main(int argc, char** argv) {
  // Each line reaches its reader at once, also through a pipe: a run that
  // a signal ends keeps what it reported.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::span<char* const> args(argv, static_cast<size_t>(argc));
  const CommandLine line = ReadCommandLine(args.empty() ? args : args.subspan(1));
  const bool journal = OutputIsJournal();
  if (line.command != Command::kRun) {
    // Help, version and a wrong command line: the texts as they are.
    RunReport report({.journal = journal});
    if (line.command == Command::kVersion) {
      SayLine(kVersion);
      return kExitOk;
    }
    Banner();
    if (line.command == Command::kHelp) {
      AufrufHilfe();
      OptionenHilfe();
      return kExitOk;
    }
    if (line.command == Command::kUnknownOption) {
      Say("Unbekannte Option ", TextRole::kEndsRun);
      Say(line.argument, TextRole::kEndsRun);
      SayLine(" ! Abbruch...", TextRole::kEndsRun);
    }
    AufrufHilfe(TextRole::kEndsRun);
    return kExitUsage;
  }
  RunReport report({.format = line.json ? ReportFormat::kJson : ReportFormat::kText,
                    .quiet = line.quiet,
                    .journal = journal,
                    .dry_run = line.mode == RunMode::kDryRun});
  Banner();
  // SIGINT, SIGTERM and SIGHUP stop the run at its next step, which
  // removes its work file first.
  os::CatchTerminationSignals stop_on_signals;
  int status = RunConfiguration(line.argument, line.mode, report);
  if (line.mode == RunMode::kDryRun) SayLine(kDryRunDone);
  if (line.strict && status == kExitOk && report.faulty() > 0) status = kExitFaultyEntries;
  report.Finish(status);
  return status;
}
