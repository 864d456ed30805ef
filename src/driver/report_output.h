// ReportOutput: the report's way to standard output, as bytes. Where
// standard output is the systemd journal (the service manager names it in
// the variable JOURNAL_STREAM as "<device>:<inode>"), every line begins
// with its priority, "<3>" for an error and "<6>" for information, which the
// journal takes as the line's priority and removes.
#pragma once

#include <string_view>

#include "platform/file_info.h"

enum class Priority { kError, kInfo };

class ReportOutput {
 public:
  explicit ReportOutput(bool journal) : journal_(journal) {}
  // Writes the bytes; in the journal, each line that begins in them begins
  // with `priority`.
  void Put(std::string_view bytes, Priority priority);
  // Hands what is written on to standard output's reader.
  void Flush();

 private:
  bool journal_;
  bool at_line_start_ = true;
};

// Whether the value of JOURNAL_STREAM, "<device>:<inode>" in decimal, names
// the file `out` (standard output's).
bool JournalStreamNames(std::string_view value, const os::FileIdentity& out);
