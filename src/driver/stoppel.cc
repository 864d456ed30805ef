// The entry point: banner, command line, the run.
#include <cstdio>
#include <span>

#include "common/console.h"
#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "driver/run_configuration.h"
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
  common::SayLine("     -h, --help    : diese Hilfe");
  common::SayLine("         --version : Versionsnummer ausgeben");
  common::SayLine("     --            : Ende der Optionen");
}

}  // namespace

void AufrufHilfe() {
  common::SayLine("Aufruf :");
  common::SayLine("\n Stoppel <CfgFileName>");
  common::SayLine("     CfgFileName : Filename des ConfigFiles");
}

int main(int argc, char** argv) {
  // Each line reaches its reader at once, also through a pipe: a run that
  // a signal ends keeps what it reported.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::span<char* const> args(argv, static_cast<size_t>(argc));
  const driver::CommandLine line = driver::ReadCommandLine(args.empty() ? args : args.subspan(1));
  if (line.command == driver::Command::kVersion) {
    common::SayLine(kVersion);
    return driver::kExitOk;
  }
  Banner();
  switch (line.command) {
    case driver::Command::kHelp:
      AufrufHilfe();
      OptionenHilfe();
      return driver::kExitOk;
    case driver::Command::kUnknownOption:
      common::Say("Unbekannte Option ");
      common::Say(line.argument);
      common::SayLine(" ! Abbruch...");
      AufrufHilfe();
      return driver::kExitUsage;
    case driver::Command::kWrongCount:
      AufrufHilfe();
      return driver::kExitUsage;
    case driver::Command::kRun:
    case driver::Command::kVersion:
      break;
  }
  // SIGINT, SIGTERM and SIGHUP stop the run at its next step, which
  // removes its work file first.
  os::CatchTerminationSignals stop_on_signals;
  // Every call of the run into the operating system goes through this Env.
  os::PosixEnv env;
  int status = driver::RunConfiguration(env, line.argument, line.mode);
  if (line.mode == trim::RunMode::kDryRun) common::SayLine(kDryRunDone);
  std::fflush(stdout);
  return status;
}
