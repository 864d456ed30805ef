// The process exit statuses of the program.
#pragma once

enum ExitStatus : int {
  kExitOk = 0,               // the run summary was printed (entries may have failed)
  kExitUsage = 1,            // the command line is wrong
  kExitConfigNotOpened = 2,  // the configuration file cannot be read
  kExitFaultyEntries = 3,    // --strict: the run went through, but an entry was faulty
  kExitBadPattern = 4,       // an entry's date pattern has an unknown directive
  kExitWorkFileStuck = 10,   // a work file could not be removed; the run ended there
  // 128 + the signal: SIGINT, SIGTERM or SIGHUP stopped the run
};
