// The entry point: banner, command line, the run.
#include <cstdio>
#include <span>

#include "common/console.h"
#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "driver/run_configuration.h"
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
  SayLine("     -h, --help    : diese Hilfe");
  SayLine("         --version : Versionsnummer ausgeben");
  SayLine("     --            : Ende der Optionen");
}

}  // namespace

void AufrufHilfe() {
  SayLine("Aufruf :");
  SayLine("\n Stoppel <CfgFileName>");
  SayLine("     CfgFileName : Filename des ConfigFiles");
}

int main(int argc, char** argv) {
  // Each line reaches its reader at once, also through a pipe: a run that
  // a signal ends keeps what it reported.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::span<char* const> args(argv, static_cast<size_t>(argc));
  const CommandLine line = ReadCommandLine(args.empty() ? args : args.subspan(1));
  if (line.command == Command::kVersion) {
    SayLine(kVersion);
    return kExitOk;
  }
  Banner();
  switch (line.command) {
    case Command::kHelp:
      AufrufHilfe();
      OptionenHilfe();
      return kExitOk;
    case Command::kUnknownOption:
      Say("Unbekannte Option ");
      Say(line.argument);
      SayLine(" ! Abbruch...");
      AufrufHilfe();
      return kExitUsage;
    case Command::kWrongCount:
      AufrufHilfe();
      return kExitUsage;
    case Command::kRun:
    case Command::kVersion:
      break;
  }
  // SIGINT, SIGTERM and SIGHUP stop the run at its next step, which
  // removes its work file first.
  os::CatchTerminationSignals stop_on_signals;
  int status = RunConfiguration(line.argument, line.mode);
  if (line.mode == RunMode::kDryRun) SayLine(kDryRunDone);
  std::fflush(stdout);
  return status;
}
