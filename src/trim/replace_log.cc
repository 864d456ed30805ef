#include "trim/replace_log.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/open_log.h"
#include "platform/unique_fd.h"
#include "textio/raw_text.h"

namespace {

// Rounds of catching up, and tries of the final cut. A writer that appends
// faster than the log can be copied would otherwise keep the program here.
constexpr int kMaxRounds = 10000;
constexpr int kMaxCutTries = 1000;
constexpr int64_t kWriteBackStep = 8 << 20;

struct Range {
  int64_t begin;
  int64_t end;
};

class Replacer {
 public:
  explicit Replacer(const ReplaceRequest& request)
      : request_(request), consumed_(request.read_end), settled_(request.read_end) {}

  ReplaceOutcome Run();

 private:
  enum class Cut { kDone, kNotPossible, kFailed };

  bool OpenFiles();
  bool CatchUp();
  bool CopyLogBytes(int64_t begin, int64_t end);
  bool AppendOwn(const char* data, size_t count, int64_t* landed);
  bool OverwriteUpTo(int64_t end);
  bool Converge();
  Cut CutByCollapse();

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
  std::vector<Range> own_appends_;  // where the program appended to the log
};

bool Replacer::OpenFiles() {
  log_ = os::OpenLog(request_.log_path, os::LogAccess::kUpdate, nullptr);
  os::FileInfo info;
  if (!log_.valid() || !os::Stat(log_.get(), &info)) return false;
  if (!info.regular || !(info.id == request_.log_id)) {
    errno = ESTALE;  // the path leads to another file now
    return false;
  }
  block_size_ = info.block_size;
  work_ = os::OpenExistingNoFollow(request_.work_directory, request_.work_name, /*append=*/false);
  os::FileInfo work_info;
  if (!work_.valid() || !os::Stat(work_.get(), &work_info) || !(work_info.id == request_.work_id)) {
    return false;
  }
  work_size_ = work_info.size;
  return true;
}

// Copies the log bytes [begin, end) to the end of the work file.
bool Replacer::CopyLogBytes(int64_t begin, int64_t end) {
  if (textio::CopyBytes(log_.get(), begin, end, work_.get(), work_size_, scratch_) !=
      textio::CopyOutcome::kCopied) {
    return false;
  }
  work_size_ += end - begin;
  return true;
}

// Brings what the log gained since it was read into the work file: every
// byte past what was taken before, less the program's own appends.
bool Replacer::CatchUp() {
  os::FileInfo info;
  if (!os::Stat(log_.get(), &info) || info.size < settled_) return false;  // cut by another
  settled_ = info.size;
  if (settled_ == consumed_) return true;
  std::vector<Range> pieces;
  int64_t at = consumed_;
  for (const Range& own : own_appends_) {
    if (own.end <= at) continue;
    if (own.begin > at) pieces.push_back({at, std::min(own.begin, settled_)});
    at = std::max(at, own.end);
  }
  if (at < settled_) pieces.push_back({at, settled_});
  for (const Range& piece : pieces) {
    if (!CopyLogBytes(piece.begin, piece.end)) return false;
  }
  consumed_ = std::max(consumed_, settled_);
  return true;
}

// One append of the program's own to the log. `landed` is where its first
// byte went; the range is remembered so that it is never taken for a
// writer's. False when nothing or not everything was written.
bool Replacer::AppendOwn(const char* data, size_t count, int64_t* landed) {
  if (!append_.valid()) {
    append_ = os::OpenLog(request_.log_path, os::LogAccess::kAppend, nullptr);
    os::FileInfo info;
    if (!append_.valid() || !os::Stat(append_.get(), &info) || !(info.id == request_.log_id)) {
      append_ = os::UniqueFd();
      return false;
    }
  }
  int64_t wrote = os::WriteOnce(append_.get(), data, count);
  if (wrote <= 0) return false;
  int64_t end = os::CurrentOffset(append_.get());
  if (end < 0) return false;
  own_appends_.push_back({end - wrote, end});
  *landed = end - wrote;
  return wrote == static_cast<int64_t>(count);
}

bool Replacer::OverwriteUpTo(int64_t end) {
  if (written_ < end && end > request_.kept_from && !work_synced_) {
    // From here on the overwrite destroys bytes the new content was taken
    // from: the work file must be on disk first.
    if (!os::SyncData(work_.get())) return false;
    work_synced_ = true;
  }
  if (written_ < end) overwrite_started_ = true;
  while (written_ < end) {
    int64_t step = std::min(end, (written_ / kWriteBackStep + 1) * kWriteBackStep);
    if (textio::CopyBytes(work_.get(), written_, step, log_.get(), written_, scratch_) !=
        textio::CopyOutcome::kCopied) {
      return false;
    }
    written_ = step;
    // Let the disk start on what is written, so the final sync waits less.
    os::StartWriteBack(log_.get());
  }
  return true;
}

// Writes the new content into the log and catches up with the writers until
// a look at the log finds nothing new.
bool Replacer::Converge() {
  for (int round = 0; round < kMaxRounds; ++round) {
    if (!OverwriteUpTo(work_size_)) return false;
    int64_t before = work_size_;
    if (!CatchUp()) return false;
    if (work_size_ == before) return true;
  }
  return true;  // the rest is left to the final cut
}

// Cuts the log to its new content without a window in which a writer's
// append could be lost. The log is [new content][old bytes][appends]. The
// last part of the new content (its tail, at most one block) is appended
// anew at a block boundary; then the blocks from the end of the new
// content's whole blocks up to that tail are collapsed out of the file in one
// step, which appends cannot enter. When a writer's append slipped in before
// the program's, it is caught up and the cut is tried again.
Replacer::Cut Replacer::CutByCollapse() {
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
    if (os::ReadAt(work_.get(), scratch_.data(), tail, whole) != static_cast<int64_t>(tail)) {
      return Cut::kNotPossible;
    }
    const int64_t expected = settled_ + (block - settled_ % block) % block;
    bool clean = true;
    int64_t landed = settled_;
    if (expected > settled_) {
      if (!AppendOwn(filler.data(), static_cast<size_t>(expected - settled_), &landed)) {
        return Cut::kNotPossible;
      }
      clean = landed == settled_;
    }
    if (clean) {
      if (!AppendOwn(scratch_.data(), tail, &landed)) return Cut::kNotPossible;
      clean = landed == expected;
    }
    if (clean) {
      // The appended tail is on disk before the collapse can be.
      if (!os::SyncData(log_.get())) return Cut::kFailed;
      return os::CollapseRange(log_.get(), whole, expected - whole) == 0 ? Cut::kDone
                                                                         : Cut::kNotPossible;
    }
    if (!Converge() || !os::SyncData(log_.get())) return Cut::kFailed;
  }
  return Cut::kNotPossible;
}

ReplaceOutcome Replacer::Run() {
  if (!OpenFiles() || !CatchUp()) return ReplaceOutcome::kUnchanged;
  // The new content is never longer than the log; the reservation makes
  // sure that the blocks it is written into are there (a sparse log).
  int err = os::Reserve(log_.get(), work_size_);
  if (err != 0 && err != EOPNOTSUPP) return ReplaceOutcome::kUnchanged;
  // The new content is on disk before anything of the old rest goes: a
  // crash after this point can leave old lines behind the new content, but
  // never lose a line. The cut itself need not be synced for that, and
  // waiting for it would mean waiting for the file system to free the old
  // blocks.
  if (!Converge()) {
    return overwrite_started_ || !own_appends_.empty() ? ReplaceOutcome::kDamaged
                                                       : ReplaceOutcome::kUnchanged;
  }
  if (!os::SyncData(log_.get())) return ReplaceOutcome::kDamaged;
  switch (CutByCollapse()) {
    case Cut::kDone:
      break;
    case Cut::kFailed:
      return ReplaceOutcome::kDamaged;
    case Cut::kNotPossible:
      // Where the file system cannot collapse, the log is cut to its length;
      // an append that comes between the last look and the cut is lost.
      if (!Converge() || !os::SyncData(log_.get()) || !os::Truncate(log_.get(), work_size_)) {
        return ReplaceOutcome::kDamaged;
      }
      break;
  }
  return ReplaceOutcome::kReplaced;
}

}  // namespace

ReplaceOutcome ReplaceLog(const ReplaceRequest& request) {
  return Replacer(request).Run();
}
