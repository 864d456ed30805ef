/*
 * Tracks where the new content lies, in the log's ranges or in the work file, and keeps its size
 * in step with each copy. Extend grows it in either place, while FillWorkFile moves it into the
 * work file, which AppendFromLog needs because it writes at size_ there.
 */
#include "rewrite/new_content.h"

#include "platform/env.h"

namespace rewrite {

os::Status NewContent::Extend(int64_t from, int64_t to, textio::Scratch& scratch) {
  if (to <= from) return os::Status();
  if (in_work_file_) {
    textio::CopyResult copy = textio::CopyBytes(env_, log_, from, to, work_, size_, scratch);
    if (copy.outcome != textio::CopyOutcome::kCopied) return os::Failure{copy.error};
  }
  size_ += to - from;
  if (ranges_.has_value()) {
    std::vector<textio::ByteRange>& list = *ranges_;
    // Adjoining ranges are merged: {0, 100} extended by 100 to 150 becomes {0, 150}.
    if (!list.empty() && list.back().end == from) {
      list.back().end = to;
    } else {
      list.push_back({from, to});
    }
  }
  return os::Status();
}

textio::CopyResult NewContent::FillWorkFile(textio::Scratch& scratch) {
  if (in_work_file_) return {};
  os::Status emptied = env_.Truncate(work_, 0);
  if (!emptied.ok()) return {textio::CopyOutcome::kWriteFailed, emptied.error()};
  int64_t at = 0;
  for (const textio::ByteRange& range : *ranges_) {
    textio::CopyResult copy =
        textio::CopyBytes(env_, log_, range.begin, range.end, work_, at, scratch);
    if (copy.outcome != textio::CopyOutcome::kCopied) return copy;
    at += range.size();
  }
  // Set only after the last copy: after a failure the ranges remain the source, and another call
  // starts from an emptied file.
  in_work_file_ = true;
  return {};
}

os::Status NewContent::AppendFromLog(const std::vector<textio::ByteRange>& pieces,
                                     textio::Scratch& scratch) {
  for (const textio::ByteRange& piece : pieces) {
    textio::CopyResult copy =
        textio::CopyBytes(env_, log_, piece.begin, piece.end, work_, size_, scratch);
    if (copy.outcome != textio::CopyOutcome::kCopied) return os::Failure{copy.error};
    size_ += piece.size();
  }
  return os::Status();
}

os::Status NewContent::SyncWorkFile() {
  return env_.SyncData(work_);
}

}  // namespace rewrite
