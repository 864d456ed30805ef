/*
 * Answers from a table of open files filled on first use; a failed look is stored empty, never
 * retried.
 */
#include "trim/writer_look.h"

std::vector<os::ProcessName> WriterLook::WritersOf(const os::FileIdentity& log) {
  if (!seen_) {
    os::Result<os::DescriptorsByFile> found = env_.FilesOpenByOthers();
    seen_ = found.ok() ? std::move(*found) : os::DescriptorsByFile();
  }
  auto it = seen_->find(log);
  if (it == seen_->end()) return {};
  return env_.WritersWithoutAppend(log, it->second);
}
