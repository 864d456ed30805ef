// The entry point: banner, argument check, the run.
#include <cstdio>

#include "common/console.h"
#include "common/standard.h"
#include "driver/parse_cfg_file.h"
#include "platform/file_system.h"

namespace {

void Banner() {
  SayLine("\n  Stoppel V1.51  Logfile-Komprimierer   (c) Stoppel-Team\n");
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
  Banner();
  if (argc != 2) {
    AufrufHilfe();
    return kExitUsage;
  }
  int status = ParseCFGFile(argv[1], os::Now);
  std::fflush(stdout);
  return status;
}
