// WriterLook: which processes write a log at a position of their own
// (platform/open_writers.h), for every log of a run. The driver makes one
// for the run and hands it to every entry. The look through every process
// (Env::FilesOpenByOthers) is made once, when the first log asks; for a
// log that other processes held open then, which of them write it without
// O_APPEND is read when it asks (Env::WritersWithoutAppend). A process
// that opens a log after the look is not seen. Where the look fails (no
// /proc) no writer is seen, and the logs are trimmed as they would be
// without it.
#pragma once

#include <optional>
#include <vector>

#include "platform/env.h"
#include "platform/file_info.h"
#include "platform/open_writers.h"

class WriterLook {
 public:
  explicit WriterLook(os::Env& env) : env_(env) {}
  WriterLook(const WriterLook&) = delete;
  WriterLook& operator=(const WriterLook&) = delete;

  // The processes other than this one that hold the file `log` open for
  // writing without O_APPEND, by ascending process id; none when there are
  // none that the look could see.
  std::vector<os::ProcessName> WritersOf(const os::FileIdentity& log);

 private:
  os::Env& env_;
  std::optional<os::DescriptorsByFile> seen_;  // once the look is made
};
