// NewContent: where the bytes of a log's new content are while the log is
// rewritten, and the copies that take them from there. They are either all
// in the work file, from its start, or they are the listed ranges of the
// log itself, in order, which the rewrite leaves alone until its cut (see
// rewrite_plan.h for when which).
//
//   ForEachPiece(from, to, each)  where the new content's bytes [from, to)
//                                 are now, piece by piece: for the overwrite
//                                 of the log and the collapse's own append
//   Extend(from, to)              the log's bytes [from, to), appended by
//                                 writers before the record, joined to its
//                                 end (copied where the work file holds it)
//   FillWorkFile()                the work file made to hold it, from the
//                                 log's ranges, unless it does
//   AppendFromLog(pieces)         writers' lines taken to its end in the
//                                 work file (a rebase)
//   SyncWorkFile()                the work file made durable
//
// It borrows the log's and the work file's descriptors, which stay open
// while it lives. Every call goes through the Env it is given; a failure gives
// the errno of the call that failed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "textio/byte_range.h"
#include "textio/raw_text.h"

namespace rewrite {

class NewContent {
 public:
  // `size` bytes: in the work file `work` when `in_work_file`, else the
  // bytes of `ranges` of the log `log`, in order (then `ranges` must be
  // known). `ranges`, where known, are the log ranges that the new content
  // is made of also while the work file holds it.
  NewContent(os::Env& env, int log, int work, int64_t size, bool in_work_file,
             std::optional<std::vector<textio::ByteRange>> ranges)
      : env_(env),
        log_(log),
        work_(work),
        size_(size),
        in_work_file_(in_work_file),
        ranges_(std::move(ranges)) {}

  int64_t size() const { return size_; }
  bool in_work_file() const { return in_work_file_; }
  // The log ranges whose bytes, in order, are the new content; nullopt when
  // it holds other bytes too.
  const std::optional<std::vector<textio::ByteRange>>& ranges() const { return ranges_; }

  // Calls each(fd, offset, count, at) for the pieces that make the new
  // content's bytes [from, to): `count` bytes at `offset` of the file `fd`
  // (the work file, or the log), which go to `at` in the new content. Stops
  // at the first failure that `each` gives and gives it.
  template <typename Each>
  os::Status ForEachPiece(int64_t from, int64_t to, Each each) const;

  // Joins the log's bytes [from, to), appended since the log was read and
  // before the record is made, to the end of the new content.
  os::Status Extend(int64_t from, int64_t to, textio::Scratch& scratch);

  // Writes the new content into the work file from the log's ranges, the
  // work file emptied first; nothing when it holds the new content already.
  // From then on the work file holds it.
  textio::CopyResult FillWorkFile(textio::Scratch& scratch);

  // Copies the log's `pieces`, in order, to the end of the new content in
  // the work file, which must hold it (FillWorkFile).
  os::Status AppendFromLog(const std::vector<textio::ByteRange>& pieces, textio::Scratch& scratch);

  // Syncs the work file's data (fdatasync): what it holds is durable.
  os::Status SyncWorkFile();

 private:
  os::Env& env_;
  int log_;
  int work_;
  int64_t size_;
  bool in_work_file_;
  std::optional<std::vector<textio::ByteRange>> ranges_;
};

template <typename Each>
os::Status NewContent::ForEachPiece(int64_t from, int64_t to, Each each) const {
  if (in_work_file_) return from < to ? each(work_, from, to - from, from) : os::Status();
  int64_t at = 0;  // where the range begins in the new content
  for (const textio::ByteRange& range : *ranges_) {
    const int64_t begin = std::max(from, at);
    const int64_t end = std::min(to, at + range.size());
    if (begin < end) {
      os::Status done = each(log_, range.begin + (begin - at), end - begin, begin);
      if (!done.ok()) return done;
    }
    at += range.size();
  }
  return os::Status();
}

}  // namespace rewrite
