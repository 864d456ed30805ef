#include "trim/replace_log.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/env.h"
#include "platform/open_files.h"
#include "platform/open_log.h"
#include "platform/unique_fd.h"
#include "platform/whole_io.h"
#include "textio/block_size.h"
#include "textio/raw_text.h"

namespace {

// Rounds of catching up, and tries of the final cut. A writer that appends
// faster than the log can be copied would otherwise keep the program here.
constexpr int kMaxRounds = 10000;
constexpr int kMaxCutTries = 1000;

struct Range {
  int64_t begin;
  int64_t end;
};

class Replacer {
 public:
  explicit Replacer(const ReplaceRequest& request)
      : env_(os::CurrentEnv()),
        request_(request),
        consumed_(request.read_end),
        settled_(request.read_end) {}

  ReplaceResult Run();

 private:
  enum class Cut { kDone, kNotPossible, kFailed };

  os::Status OpenFiles();
  os::Status CatchUp();
  os::Status CopyLogBytes(int64_t begin, int64_t end);
  bool AppendOwn(const char* data, size_t count, int64_t* landed);
  os::Status OverwriteUpTo(int64_t end);
  os::Status Converge();
  Cut CutByCollapse(int* error);
  // What a failed own append means for the cut: another way to it, or
  // none when the append's bytes cannot be placed (sets `error`).
  Cut Unappended(int* error) const;
  ReplaceResult Damaged(int error) const { return {ReplaceOutcome::kDamaged, error}; }

  os::Env& env_;
  const ReplaceRequest& request_;
  os::UniqueFd log_;
  os::UniqueFd work_;
  os::UniqueFd append_;  // the log again, in append mode
  textio::Scratch scratch_;
  int64_t block_size_ = 4096;
  int64_t consumed_;       // log bytes before this are in the work file
  int64_t settled_;        // the log's size when last looked at
  int64_t work_size_ = 0;  // bytes of new content in the work file
  int64_t written_ = 0;    // bytes of new content already in the log
  bool work_synced_ = false;
  bool overwrite_started_ = false;
  // Bytes of the program's own are in the log at a place not known: they
  // could be taken for a writer's, so the cut must not go on.
  int unplaced_error_ = 0;
  std::vector<Range> own_appends_;  // where the program appended to the log
};

os::Status Replacer::OpenFiles() {
  os::Result<os::UniqueFd> log = os::OpenLog(request_.log_path, os::LogAccess::kUpdate, nullptr);
  if (!log.ok()) return log.status();
  log_ = std::move(*log);
  os::Result<os::FileInfo> info = env_.Stat(log_.get());
  if (!info.ok()) return info.status();
  if (!info->regular() || !(info->id == request_.log_id)) {
    return os::Failure{ESTALE};  // the path leads to another file now
  }
  block_size_ = info->block_size;
  os::Result<os::UniqueFd> work =
      os::OpenExistingNoFollow(request_.work_directory, request_.work_name);
  if (!work.ok()) return work.status();
  work_ = std::move(*work);
  os::Result<os::FileInfo> work_info = env_.Stat(work_.get());
  if (!work_info.ok()) return work_info.status();
  if (!(work_info->id == request_.work_id)) return os::Failure{ESTALE};
  work_size_ = work_info->size;
  return os::Status();
}

// Copies the log bytes [begin, end) to the end of the work file.
os::Status Replacer::CopyLogBytes(int64_t begin, int64_t end) {
  textio::CopyResult copy =
      textio::CopyBytes(log_.get(), begin, end, work_.get(), work_size_, scratch_);
  if (copy.outcome != textio::CopyOutcome::kCopied) return os::Failure{copy.error};
  work_size_ += end - begin;
  return os::Status();
}

// Brings what the log gained since it was read into the work file: every
// byte past what was taken before, less the program's own appends.
os::Status Replacer::CatchUp() {
  os::Result<os::FileInfo> info = env_.Stat(log_.get());
  if (!info.ok()) return info.status();
  if (info->size < settled_) return os::Failure{ENODATA};  // cut by another
  settled_ = info->size;
  if (settled_ == consumed_) return os::Status();
  std::vector<Range> pieces;
  int64_t at = consumed_;
  for (const Range& own : own_appends_) {
    if (own.end <= at) continue;
    if (own.begin > at) pieces.push_back({at, std::min(own.begin, settled_)});
    at = std::max(at, own.end);
  }
  if (at < settled_) pieces.push_back({at, settled_});
  for (const Range& piece : pieces) {
    os::Status copied = CopyLogBytes(piece.begin, piece.end);
    if (!copied.ok()) return copied;
  }
  consumed_ = std::max(consumed_, settled_);
  return os::Status();
}

// One append of the program's own to the log. `landed` is where its first
// byte went; the range is remembered so that it is never taken for a
// writer's. False when nothing or not everything was written; when bytes
// were written but where they landed is not known, also unplaced_error_.
bool Replacer::AppendOwn(const char* data, size_t count, int64_t* landed) {
  if (!append_.valid()) {
    os::Result<os::UniqueFd> append =
        os::OpenLog(request_.log_path, os::LogAccess::kAppend, nullptr);
    if (!append.ok()) return false;
    os::Result<os::FileInfo> info = env_.Stat(append->get());
    if (!info.ok() || !(info->id == request_.log_id)) return false;
    append_ = std::move(*append);
  }
  os::Result<size_t> wrote = env_.Write(append_.get(), data, count);
  if (!wrote.ok() || *wrote == 0) return false;
  os::Result<int64_t> end = env_.Position(append_.get());
  if (!end.ok()) {
    unplaced_error_ = end.error();
    return false;
  }
  const int64_t begin = *end - static_cast<int64_t>(*wrote);
  own_appends_.push_back({begin, *end});
  *landed = begin;
  return *wrote == count;
}

os::Status Replacer::OverwriteUpTo(int64_t end) {
  if (written_ < end && end > request_.kept_from && !work_synced_) {
    // From here on the overwrite destroys bytes the new content was taken
    // from: the work file must be on disk first.
    os::Status synced = env_.SyncData(work_.get());
    if (!synced.ok()) return synced;
    work_synced_ = true;
  }
  if (written_ < end) overwrite_started_ = true;
  while (written_ < end) {
    constexpr int64_t kStep = textio::kWriteBackStep;
    int64_t step = std::min(end, (written_ / kStep + 1) * kStep);
    textio::CopyResult copy =
        textio::CopyBytes(work_.get(), written_, step, log_.get(), written_, scratch_);
    if (copy.outcome != textio::CopyOutcome::kCopied) return os::Failure{copy.error};
    written_ = step;
    // Let the disk start on what is written, so the final sync waits less.
    env_.StartWriteBack(log_.get());
  }
  return os::Status();
}

// Writes the new content into the log and catches up with the writers until
// a look at the log finds nothing new.
os::Status Replacer::Converge() {
  for (int round = 0; round < kMaxRounds; ++round) {
    os::Status written = OverwriteUpTo(work_size_);
    if (!written.ok()) return written;
    int64_t before = work_size_;
    os::Status caught_up = CatchUp();
    if (!caught_up.ok()) return caught_up;
    if (work_size_ == before) return os::Status();
  }
  return os::Status();  // the rest is left to the final cut
}

// Cuts the log to its new content without a window in which a writer's
// append could be lost. The log is [new content][old bytes][appends]. The
// last part of the new content (its tail, at most one block) is appended
// anew at a block boundary; then the blocks from the end of the new
// content's whole blocks up to that tail are collapsed out of the file in one
// step, which appends cannot enter. When a writer's append slipped in before
// the program's, it is caught up and the cut is tried again. kFailed sets
// `error`.
Replacer::Cut Replacer::CutByCollapse(int* error) {
  const int64_t block = block_size_;
  if (block <= 0 || static_cast<size_t>(block) > scratch_.size()) return Cut::kNotPossible;
  // Should the run end before the collapse, the filler stays in the log:
  // line feeds leave blank lines there, which the next run handles like any
  // other, where NUL bytes would make one long line without a date.
  std::vector<char> filler(static_cast<size_t>(block), '\n');
  for (int attempt = 0; attempt < kMaxCutTries; ++attempt) {
    if (work_size_ == settled_) return Cut::kDone;  // nothing to cut
    if (work_size_ == 0) return Cut::kNotPossible;  // no tail to move
    const int64_t whole = (work_size_ - 1) / block * block;
    const size_t tail = static_cast<size_t>(work_size_ - whole);
    if (!os::ReadFully(work_.get(), scratch_.data(), tail, whole).ok()) return Cut::kNotPossible;
    const int64_t expected = settled_ + (block - settled_ % block) % block;
    bool clean = true;
    int64_t landed = settled_;
    if (expected > settled_) {
      if (!AppendOwn(filler.data(), static_cast<size_t>(expected - settled_), &landed)) {
        return Unappended(error);
      }
      clean = landed == settled_;
    }
    if (clean) {
      if (!AppendOwn(scratch_.data(), tail, &landed)) return Unappended(error);
      clean = landed == expected;
    }
    if (clean) {
      // The appended tail is on disk before the collapse can be.
      os::Status synced = env_.SyncData(log_.get());
      if (!synced.ok()) {
        *error = synced.error();
        return Cut::kFailed;
      }
      return env_.CollapseRange(log_.get(), whole, expected - whole).ok() ? Cut::kDone
                                                                          : Cut::kNotPossible;
    }
    os::Status caught_up = Converge();
    if (caught_up.ok()) caught_up = env_.SyncData(log_.get());
    if (!caught_up.ok()) {
      *error = caught_up.error();
      return Cut::kFailed;
    }
  }
  return Cut::kNotPossible;
}

Replacer::Cut Replacer::Unappended(int* error) const {
  if (unplaced_error_ == 0) return Cut::kNotPossible;
  *error = unplaced_error_;
  return Cut::kFailed;
}

ReplaceResult Replacer::Run() {
  os::Status ready = OpenFiles();
  if (ready.ok()) ready = CatchUp();
  if (!ready.ok()) return {ReplaceOutcome::kUnchanged, ready.error()};
  // The new content is never longer than the log; the reservation makes
  // sure that the blocks it is written into are there (a sparse log).
  os::Status reserved = env_.Reserve(log_.get(), work_size_);
  if (!reserved.ok() && reserved.error() != EOPNOTSUPP) {
    return {ReplaceOutcome::kUnchanged, reserved.error()};
  }
  // The new content is on disk before anything of the old rest goes: a
  // crash after this point can leave old lines behind the new content, but
  // never lose a line. The cut itself need not be synced for that, and
  // waiting for it would mean waiting for the file system to free the old
  // blocks.
  os::Status converged = Converge();
  if (!converged.ok()) {
    const bool touched = overwrite_started_ || !own_appends_.empty();
    return {touched ? ReplaceOutcome::kDamaged : ReplaceOutcome::kUnchanged, converged.error()};
  }
  os::Status synced = env_.SyncData(log_.get());
  if (!synced.ok()) return Damaged(synced.error());
  int error = 0;
  switch (CutByCollapse(&error)) {
    case Cut::kDone:
      break;
    case Cut::kFailed:
      return Damaged(error);
    case Cut::kNotPossible: {
      // Where the file system cannot collapse, the log is cut to its length;
      // an append that comes between the last look and the cut is lost.
      os::Status cut = Converge();
      if (cut.ok()) cut = env_.SyncData(log_.get());
      if (cut.ok()) cut = env_.Truncate(log_.get(), work_size_);
      if (!cut.ok()) return Damaged(cut.error());
      break;
    }
  }
  return {ReplaceOutcome::kReplaced, 0};
}

}  // namespace

ReplaceResult ReplaceLog(const ReplaceRequest& request) {
  return Replacer(request).Run();
}
