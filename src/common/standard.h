// Shared types of the whole program: the boolean of the program's own
// style, the trimming kinds, the date record and the trimmers' result codes.
#pragma once

#include <cstdint>

enum boolean : uint8_t { FALSE = 0, TRUE = 1 };

// The trimming kinds; the same words are the configuration keywords.
enum CutType : uint8_t { ByDate = 0, ByLines = 1, ByBytes = 2 };

// A calendar date with the layout of the broken-down time record. Only
// tm_mday (1..31), tm_mon (0..11) and tm_year (years since 1900) carry
// meaning; a tm_mon below 0 marks a date that could not be read.
struct Datum {
  int32_t tm_sec = 0;
  int32_t tm_min = 0;
  int32_t tm_hour = 0;
  int32_t tm_mday = 0;
  int32_t tm_mon = 0;
  int32_t tm_year = 0;
  int32_t tm_wday = 0;
  int32_t tm_yday = 0;
  int32_t tm_isdst = 0;
};

// Results of the trimmers. Every value other than kDone counts the entry as
// faulty in the run summary.
enum TrimResult : int32_t {
  kDone = 0,                  // carried out; the log replaced when something was cut
  kLogNotOpened = 6,          // the log cannot be opened for reading
  kWorkFileNotOpened = 7,     // the work file cannot be opened, or the log not closed
  kWorkFileNotClosed = 8,     // the work file cannot be closed (its content is not safe)
  kReplaceFailed = 9,         // the log could not be overwritten; it is unchanged
  kWorkFileDeletedLate = 10,  // the work file needed a second deletion attempt
  kDateUnreadable = 11,       // a date in the log cannot be read
  kLogReadFailed = 12,        // reading the log failed before its end
  kLogIsWorkFile = 13,        // the log carries the name of the work file
  kLogPartlyWritten = 14,     // overwriting the log failed midway; its new
                              // content was kept in a file of its own
  // Not a result: the work file could not be removed. The driver ends the
  // run with exit status 10 when a trimmer gives this.
  kFatalWorkFileStuck = -10,
};

// Process exit statuses.
enum ExitStatus : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitConfigNotOpened = 2,
  kExitBadPattern = 4,
  kExitWorkFileStuck = 10,
};
