#include "rewrite/rewrite_steps.h"

#include <algorithm>

#include "platform/env.h"
#include "platform/whole_io.h"
#include "rewrite/cut_marker.h"
#include "rewrite/rewrite_plan.h"
#include "textio/block_size.h"

namespace rewrite {

namespace {

// Tries of the program's own append, and rounds of moving appended lines.
// A writer that appends faster than that would otherwise keep the program
// here.
constexpr int kMaxCutTries = 1000;
constexpr int kMaxRounds = 10000;

}  // namespace

RewriteStatus RewriteSteps::ReadPieces(const std::vector<textio::ByteRange>& pieces,
                                       std::string* out) {
  for (const textio::ByteRange& piece : pieces) {
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(piece.size()));
    os::Status read = os::ReadFully(env_, log_.fd.get(), out->data() + at,
                                    static_cast<size_t>(piece.size()), piece.begin);
    if (!read.ok()) return CallFailed(read);
  }
  return {};
}

// Takes the lines appended since the record ([consumed, to), less the
// program's own) into the work file, syncs it, marks the log beyond `to`,
// and records the work file as the source of the new content.
RewriteStatus RewriteSteps::Rebase(int64_t to) {
  textio::CopyResult filled = content_.FillWorkFile(scratch_);
  if (filled.outcome != textio::CopyOutcome::kCopied) return CallFailed(os::Failure{filled.error});
  os::Status done =
      content_.AppendFromLog(own_.WriterPieces(record_.record().consumed, to), scratch_);
  if (done.ok()) done = content_.SyncWorkFile();
  if (!done.ok()) return CallFailed(done);
  RewriteStatus marked = own_.AppendMarker();
  if (!marked.ok()) return marked;
  return RewriteStatus::Of(record_.Rewrite(Rebased(record_.record(), content_.size(), to)));
}

RewriteStatus RewriteSteps::NoteLogMarked() {
  const CutRecord& record = record_.record();
  if (!record.archive || record.archive->log_marked) return {};
  CutRecord next = record;
  next.sequence += 1;
  next.archive->log_marked = true;
  return RewriteStatus::Of(record_.Rewrite(next));
}

RewriteStatus RewriteSteps::Overwrite(int64_t end) {
  for (int64_t at = 0; at < end;) {
    constexpr int64_t kStep = textio::kWriteBackStep;
    const int64_t step = std::min(end, (at / kStep + 1) * kStep);
    // From the log's ranges, source and target never overlap: the ranges
    // lie beyond `end`.
    os::Status copied =
        content_.ForEachPiece(at, step, [&](int fd, int64_t offset, int64_t count, int64_t to) {
          textio::CopyResult copy =
              textio::CopyBytes(env_, fd, offset, offset + count, log_.fd.get(), to, scratch_);
          if (copy.outcome != textio::CopyOutcome::kCopied) {
            return os::Status(os::Failure{copy.error});
          }
          return os::Status();
        });
    if (!copied.ok()) return CallFailed(copied);
    at = step;
    // Let the disk start on what is written, so the sync waits less.
    env_.StartWriteBack(log_.fd.get());
  }
  return {};
}

// The new content's last block, with what writers appended since the
// record, appended at a block boundary behind a marker; then the blocks
// from the end of the new content's whole blocks to that boundary are
// collapsed out. The window that must see no other append is the look at
// the log's size and the one write that follows.
RewriteStatus RewriteSteps::FinishCollapse(bool* cut_made) {
  *cut_made = false;
  const CutRecord& record = record_.record();  // in force, also after a rebase
  int64_t boundary = -1;
  for (int attempt = 0; attempt < kMaxCutTries && boundary < 0; ++attempt) {
    os::Result<int64_t> size = log_.Size(env_);
    if (!size.ok()) return CallFailed(size.status());
    if (*size < record.consumed) return FailureCause::kLogCutShort;
    std::vector<textio::ByteRange> pieces = own_.WriterPieces(record.consumed, *size);
    int64_t appended = 0;
    for (const textio::ByteRange& piece : pieces) appended += piece.size();
    if (RebaseBeforeCollapse(appended)) {
      RewriteStatus rebased = Rebase(*size);
      if (!rebased.ok()) return rebased;
      continue;
    }
    const int64_t whole = record.whole_blocks_end();
    std::string tail(static_cast<size_t>(record.new_size - whole), '\0');
    os::Status read = content_.ForEachPiece(
        whole, record.new_size, [&](int fd, int64_t offset, int64_t count, int64_t at) {
          return os::ReadFully(env_, fd, tail.data() + (at - whole), static_cast<size_t>(count),
                               offset);
        });
    if (!read.ok()) return CallFailed(read);
    RewriteStatus read_pieces = ReadPieces(pieces, &tail);
    if (!read_pieces.ok()) return read_pieces;
    // Nothing may be appended between the look at the size and this write.
    os::Result<int64_t> start = log_.Size(env_);
    if (!start.ok()) return CallFailed(start.status());
    if (*start != *size) continue;
    std::string bytes = OwnAppend(record.nonce, *start, record.block, tail);
    int64_t landed = 0;
    size_t written = 0;
    RewriteStatus appended_own = own_.Append(bytes, &landed, &written);
    if (!appended_own.ok()) return appended_own;
    if (written == 0) return FailureCause::kAppendCutShort;
    if (landed == *start && written == bytes.size()) {
      boundary = landed + FillerBefore(landed, record.block) + static_cast<int64_t>(kMarkerSize);
    }
  }
  if (boundary < 0) return {};  // writers never left room: the next run finishes
  os::Env& env = env_;
  const int64_t whole = record.whole_blocks_end();
  RewriteStatus done = RewriteStatus::Of(env.SyncData(log_.fd.get()));
  if (done.ok()) done = NoteLogMarked();
  if (done.ok()) done = Overwrite(whole);
  if (done.ok()) done = RewriteStatus::Of(env.SyncData(log_.fd.get()));
  if (done.ok()) {
    done = RewriteStatus::Of(env.CollapseRange(log_.fd.get(), whole, boundary - whole));
  }
  if (done.ok()) done = RewriteStatus::Of(env.SyncData(log_.fd.get()));
  *cut_made = done.ok();
  return done;
}

// Where the file system cannot collapse: the new content over the start of
// the log, the lines appended since the record moved down behind it, again
// until a look finds nothing new, and the log cut to that length.
RewriteStatus RewriteSteps::FinishTruncate(bool* cut_made) {
  *cut_made = false;
  os::Env& env = env_;
  const CutRecord& record = record_.record();  // in force, also after a rebase
  RewriteStatus done = own_.AppendMarker();
  if (done.ok()) done = NoteLogMarked();
  if (done.ok()) done = Overwrite(record.new_size);
  if (!done.ok()) return done;
  int64_t end = record.new_size;  // the new log's length so far
  int64_t from = record.consumed;
  for (int round = 0; round < kMaxRounds; ++round) {
    os::Result<int64_t> size = log_.Size(env_);
    if (!size.ok()) return CallFailed(size.status());
    if (*size < from) return FailureCause::kLogCutShort;
    std::vector<textio::ByteRange> pieces = own_.WriterPieces(from, *size);
    if (pieces.empty()) {
      os::Status cut = env.Truncate(log_.fd.get(), end);
      if (cut.ok()) cut = env.SyncData(log_.fd.get());
      *cut_made = cut.ok();
      return RewriteStatus::Of(cut);
    }
    int64_t count = 0;
    for (const textio::ByteRange& piece : pieces) count += piece.size();
    if (RebaseBeforeMove(end, count, record.consumed)) {
      // The lines would land on bytes that the record still points to:
      // they go into the work file first.
      done = Rebase(*size);
      if (done.ok()) done = Overwrite(record.new_size);
      if (!done.ok()) return done;
      end = record.new_size;
      from = record.consumed;
      continue;
    }
    for (const textio::ByteRange& piece : pieces) {
      textio::CopyResult copy = textio::CopyBytes(env_, log_.fd.get(), piece.begin, piece.end,
                                                  log_.fd.get(), end, scratch_);
      if (copy.outcome != textio::CopyOutcome::kCopied) return CallFailed(os::Failure{copy.error});
      end += piece.size();
    }
    from = *size;
  }
  return {};  // writers never let up: the next run finishes
}

RewriteStatus RewriteSteps::Finish(bool* cut_made) {
  return record_.record().method == CutMethod::kCollapse ? FinishCollapse(cut_made)
                                                         : FinishTruncate(cut_made);
}

}  // namespace rewrite
