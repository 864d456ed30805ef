#include "trim/replace_log.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/unique_fd.h"
#include "textio/buffered_writer.h"
#include "textio/line_end_writer.h"
#include "textio/raw_text.h"

namespace {

// Rounds of catching up before the final cut. A writer that appends faster
// than the log can be copied would otherwise keep the program here forever.
constexpr int kMaxRounds = 10000;

struct Range {
  int64_t begin;
  int64_t end;
};

class Replacer {
 public:
  explicit Replacer(const ReplaceRequest& request)
      : request_(request), consumed_(request.text_end), settled_(request.text_end) {}

  ReplaceOutcome Run();

 private:
  bool OpenFiles();
  bool CatchUp();
  bool CopyLogBytes(int64_t begin, int64_t end, bool last_piece);
  bool Lengthen();
  bool OverwriteUpTo(int64_t end);

  const ReplaceRequest& request_;
  os::UniqueFd log_;
  os::UniqueFd work_;
  textio::Scratch scratch_;
  int64_t consumed_;       // log bytes before this are in the work file
  int64_t settled_;        // the log's size when last looked at
  int64_t work_size_ = 0;  // bytes of new content in the work file
  int64_t written_ = 0;    // bytes of new content already in the log
  char previous_ = '\n';   // the log byte before consumed_
  bool held_ctrl_z_ = false;
  std::vector<Range> own_appends_;  // where the program lengthened the log
};

bool Replacer::OpenFiles() {
  log_ = os::OpenForUpdate(request_.log_path);
  os::FileInfo info;
  if (!log_.valid() || !os::Stat(log_.get(), &info) || !info.regular ||
      !(info.id == request_.log_id)) {
    return false;
  }
  work_ = os::OpenExistingNoFollow(request_.work_path, /*append=*/true);
  os::FileInfo work_info;
  if (!work_.valid() || !os::Stat(work_.get(), &work_info) || !(work_info.id == request_.work_id)) {
    return false;
  }
  work_size_ = work_info.size;
  if (consumed_ > 0) {
    char last;
    if (os::ReadAt(log_.get(), &last, 1, consumed_ - 1) != 1) return false;
    previous_ = last;
  }
  return true;
}

// Copies the log bytes [begin, end) to the end of the work file with CR LF
// line ends. A Ctrl-Z that is the last byte of what the log holds so far is
// held back: it is the end mark unless more follows.
bool Replacer::CopyLogBytes(int64_t begin, int64_t end, bool last_piece) {
  textio::BufferedWriter out(work_.get());
  textio::LineEndWriter lines(out);
  lines.SetPrevious(previous_);
  for (int64_t at = begin; at < end;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(end - at, scratch_.size()));
    int64_t got = os::ReadAt(log_.get(), scratch_.data(), n, at);
    if (got <= 0) return false;
    at += got;
    size_t count = static_cast<size_t>(got);
    if (held_ctrl_z_) {
      lines.Write(&textio::kCtrlZ, 1);
      held_ctrl_z_ = false;
    }
    if (last_piece && at == end && scratch_.data()[count - 1] == textio::kCtrlZ) {
      --count;
      held_ctrl_z_ = true;
    }
    lines.Write(scratch_.data(), count);
  }
  previous_ = lines.previous();
  if (!out.Flush()) return false;
  work_size_ += out.size();
  return true;
}

// Brings what the log gained since it was read into the work file.
bool Replacer::CatchUp() {
  os::FileInfo info;
  if (!os::Stat(log_.get(), &info) || info.size < settled_) return false;  // cut by another
  settled_ = info.size;
  if (settled_ == consumed_) return true;
  // The pieces of [consumed_, settled_) that are not the program's own.
  std::vector<Range> pieces;
  int64_t at = consumed_;
  for (const Range& own : own_appends_) {
    if (own.end <= at) continue;
    if (own.begin > at) pieces.push_back({at, std::min(own.begin, settled_)});
    at = std::max(at, own.end);
  }
  if (at < settled_) pieces.push_back({at, settled_});
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!CopyLogBytes(pieces[i].begin, pieces[i].end, i + 1 == pieces.size())) return false;
  }
  consumed_ = std::max(consumed_, settled_);
  return true;
}

// The new content is longer than the log: lengthen the log by appending the
// missing part of the new content. Where the append lands is read back, so
// that bytes a writer appended in between are caught up and the program's
// own bytes are never taken for the writer's.
bool Replacer::Lengthen() {
  os::UniqueFd append = os::OpenForAppend(request_.log_path);
  os::FileInfo info;
  if (!append.valid() || !os::Stat(append.get(), &info) || !(info.id == request_.log_id)) {
    return false;
  }
  while (work_size_ > settled_) {
    int64_t from = settled_;
    size_t n = static_cast<size_t>(std::min<int64_t>(work_size_ - from, scratch_.size()));
    if (os::ReadAt(work_.get(), scratch_.data(), n, from) != static_cast<int64_t>(n)) return false;
    // One write per step: each lands in one piece, right before the offset
    // it leaves behind.
    int64_t wrote = os::WriteOnce(append.get(), scratch_.data(), n);
    int64_t end = wrote > 0 ? os::CurrentOffset(append.get()) : -1;
    if (end < 0) return false;
    own_appends_.push_back({end - wrote, end});
    if (!CatchUp()) return false;
  }
  return true;
}

bool Replacer::OverwriteUpTo(int64_t end) {
  while (written_ < end) {
    size_t n = static_cast<size_t>(std::min<int64_t>(end - written_, scratch_.size()));
    if (os::ReadAt(work_.get(), scratch_.data(), n, written_) != static_cast<int64_t>(n)) {
      return false;
    }
    if (!os::WriteAllAt(log_.get(), scratch_.data(), n, written_)) return false;
    written_ += static_cast<int64_t>(n);
  }
  return true;
}

ReplaceOutcome Replacer::Run() {
  if (!OpenFiles() || !CatchUp()) return ReplaceOutcome::kUnchanged;
  int err = os::Reserve(log_.get(), work_size_);
  if (err != 0 && !(err == EOPNOTSUPP && work_size_ <= settled_)) {
    return ReplaceOutcome::kUnchanged;
  }
  if (work_size_ > settled_ && !Lengthen()) return ReplaceOutcome::kUnchanged;

  for (int round = 0;; ++round) {
    if (!OverwriteUpTo(work_size_)) return ReplaceOutcome::kDamaged;
    int64_t before = work_size_;
    if (!CatchUp()) return ReplaceOutcome::kDamaged;
    if (work_size_ == before || round == kMaxRounds) break;
    if (work_size_ > settled_) {
      if (os::Reserve(log_.get(), work_size_) != 0 || !Lengthen()) {
        return ReplaceOutcome::kDamaged;
      }
    }
  }
  if (!os::Truncate(log_.get(), work_size_) || !os::Sync(log_.get())) {
    return ReplaceOutcome::kDamaged;
  }
  return ReplaceOutcome::kReplaced;
}

}  // namespace

ReplaceOutcome ReplaceLog(const ReplaceRequest& request) {
  return Replacer(request).Run();
}
