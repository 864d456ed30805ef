#include "rewrite/replace_log.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/env.h"
#include "platform/open_files.h"
#include "platform/open_log.h"
#include "platform/unique_fd.h"
#include "platform/whole_io.h"
#include "rewrite/cut_marker.h"
#include "rewrite/record_file.h"
#include "textio/block_size.h"
#include "textio/raw_text.h"

namespace rewrite {

namespace {

// Tries of the program's own append, and rounds of moving appended lines.
// A writer that appends faster than that would otherwise keep the program
// here.
constexpr int kMaxCutTries = 1000;
constexpr int kMaxRounds = 10000;
// Lines appended since the record that the appended tail carries; more
// are first taken into the work file (a rebase).
constexpr int64_t kMaxTailCatchUp = 8 << 20;

class Cutter {
 public:
  Cutter(int directory, int syncable_directory, std::string work_name)
      : env_(os::CurrentEnv()),
        directory_(directory),
        record_file_(directory, syncable_directory),
        work_name_(std::move(work_name)) {}

  ReplaceResult Replace(const ReplaceRequest& request);
  RecoveryResult Recover();

 private:
  // Whether `fd` is the file that the record knows by `origin`: on the
  // file system of the record's directory (by the device numbers both have
  // now), and of that origin.
  os::Result<bool> IsRecorded(int fd, const os::FileOrigin& origin);
  // Opens the record's log by its name, if it is the file recorded.
  os::Status OpenRecordedLog();
  os::Status OpenAppend();
  os::Status CatchUp(int64_t read_end, std::optional<std::vector<textio::ByteRange>>* sources);
  os::Result<CutRecord> Plan(const ReplaceRequest& request,
                             const std::optional<std::vector<textio::ByteRange>>& sources,
                             int64_t block, bool collapse);
  os::Status FindMarkers();
  // Calls each(fd, offset, count, at) for the pieces that make the new
  // content's bytes [from, to): where they are now (the work file, or the
  // log's ranges) and where in the new content they go.
  template <typename Each>
  os::Status ForContent(int64_t from, int64_t to, Each each);
  // Writes the new content into the work file from the log's ranges.
  textio::CopyResult FillWorkFile();
  // The log's bytes [from, to) less the program's own appends.
  std::vector<textio::ByteRange> WriterPieces(int64_t from, int64_t to) const;
  os::Result<int64_t> Size();
  os::Status ReadPieces(const std::vector<textio::ByteRange>& pieces, std::string* out);
  // One append of the program's own; `landed` is where its first byte went.
  os::Status AppendOwn(const std::string& bytes, int64_t* landed, size_t* written);
  os::Status AppendMarker();
  os::Status Rebase(int64_t to);
  os::Status Overwrite(int64_t end);
  // Steps 3 to 5. kPending without an error when the cut could not be made.
  os::Status FinishCollapse(bool* cut_made);
  os::Status FinishTruncate(bool* cut_made);
  os::Status Finish(bool* cut_made);

  os::Env& env_;
  int directory_;
  RecordFile record_file_;
  std::string work_name_;
  CutRecord record_;
  os::UniqueFd log_;
  os::FileIdentity log_id_;  // the log's device and inode in this run
  os::UniqueFd append_;
  os::UniqueFd work_;
  int64_t work_size_ = 0;    // bytes of new content
  bool work_filled_ = true;  // the work file holds the new content; else ranges_ give it
  std::vector<textio::ByteRange> ranges_;
  textio::Scratch scratch_;
  std::vector<textio::ByteRange> own_;  // the program's own appends beyond record_.consumed
  bool touched_ = false;                // an append of the program's own may be in the log
};

os::Result<bool> Cutter::IsRecorded(int fd, const os::FileOrigin& origin) {
  os::Result<os::FileInfo> directory = env_.Stat(directory_);
  if (!directory.ok()) return os::Failure{directory.error()};
  os::Result<os::FileInfo> info = env_.Stat(fd);
  if (!info.ok()) return os::Failure{info.error()};
  if (info->id.device != directory->id.device) return false;
  os::Result<os::FileOrigin> now = env_.Origin(fd);
  if (!now.ok()) return os::Failure{now.error()};
  return os::SameOrigin(origin, *now);
}

os::Status Cutter::OpenRecordedLog() {
  os::Result<int> opened =
      env_.OpenAt(directory_, record_.log_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
  if (!opened.ok()) return opened.status();
  log_ = os::UniqueFd(*opened);
  os::Result<os::FileInfo> info = env_.Stat(log_.get());
  if (!info.ok()) return info.status();
  if (!info->regular() || info->links != 1) return os::Failure{ESTALE};
  os::Result<bool> recorded = IsRecorded(log_.get(), record_.log_origin);
  if (!recorded.ok()) return recorded.status();
  if (!*recorded) return os::Failure{ESTALE};
  log_id_ = info->id;
  env_.SetBlocking(log_.get());
  return os::Status();
}

os::Status Cutter::OpenAppend() {
  if (append_.valid()) return os::Status();
  os::Result<int> opened = env_.OpenAt(directory_, record_.log_name,
                                       O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
  if (!opened.ok()) return opened.status();
  os::UniqueFd append(*opened);
  os::Result<os::FileInfo> info = env_.Stat(append.get());
  if (!info.ok()) return info.status();
  if (!(info->id == log_id_)) return os::Failure{ESTALE};
  env_.SetBlocking(append.get());
  append_ = std::move(append);
  return os::Status();
}

os::Result<int64_t> Cutter::Size() {
  os::Result<os::FileInfo> info = env_.Stat(log_.get());
  if (!info.ok()) return os::Failure{info.error()};
  return info->size;
}

// What the log gained since it was read goes to the end of the work file,
// and to the list of its sources.
os::Status Cutter::CatchUp(int64_t read_end,
                           std::optional<std::vector<textio::ByteRange>>* sources) {
  os::Result<int64_t> size = Size();
  if (!size.ok()) return size.status();
  if (*size < read_end) return os::Failure{ENODATA};  // cut by another
  if (*size > read_end) {
    if (work_filled_) {
      textio::CopyResult copy =
          textio::CopyBytes(log_.get(), read_end, *size, work_.get(), work_size_, scratch_);
      if (copy.outcome != textio::CopyOutcome::kCopied) return os::Failure{copy.error};
    }
    work_size_ += *size - read_end;
    if (sources->has_value()) {
      std::vector<textio::ByteRange>& list = **sources;
      if (!list.empty() && list.back().end == read_end) {
        list.back().end = *size;
      } else {
        list.push_back({read_end, *size});
      }
    }
  }
  record_.consumed = *size;
  return os::Status();
}

os::Result<CutRecord> Cutter::Plan(const ReplaceRequest& request,
                                   const std::optional<std::vector<textio::ByteRange>>& sources,
                                   int64_t block, bool collapse) {
  CutRecord r;
  r.log_name = request.log_name;
  os::Result<os::FileOrigin> log_origin = env_.Origin(log_.get());
  if (!log_origin.ok()) return os::Failure{log_origin.error()};
  os::Result<os::FileOrigin> work_origin = env_.Origin(work_.get());
  if (!work_origin.ok()) return os::Failure{work_origin.error()};
  r.log_origin = *log_origin;
  r.work_origin = *work_origin;
  r.consumed = record_.consumed;
  r.new_size = work_size_;
  r.block = block;
  r.method = collapse && work_size_ > 0 ? CutMethod::kCollapse : CutMethod::kTruncate;
  // The new content may stay where it is in the log only while nothing
  // writes there: below the end of the collapse's whole blocks, and nowhere
  // when the lines appended meanwhile are moved down.
  bool from_log = r.method == CutMethod::kCollapse && sources.has_value() &&
                  sources->size() <= kMaxRecordRanges && r.new_size > 0;
  if (from_log) {
    for (const textio::ByteRange& range : *sources) {
      if (range.begin < r.whole_blocks_end()) from_log = false;
    }
  }
  r.source = from_log ? ContentSource::kLogRanges : ContentSource::kWorkFile;
  if (from_log) r.ranges = *sources;
  env_.RandomBytes(r.nonce.data(), r.nonce.size());
  return r;
}

std::vector<textio::ByteRange> Cutter::WriterPieces(int64_t from, int64_t to) const {
  std::vector<textio::ByteRange> pieces;
  int64_t at = from;
  for (const textio::ByteRange& own : own_) {
    if (own.end <= at) continue;
    if (own.begin >= to) break;
    if (own.begin > at) pieces.push_back({at, own.begin});
    at = std::max(at, own.end);
  }
  if (at < to) pieces.push_back({at, to});
  return pieces;
}

os::Status Cutter::ReadPieces(const std::vector<textio::ByteRange>& pieces, std::string* out) {
  for (const textio::ByteRange& piece : pieces) {
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(piece.size()));
    os::Status read =
        os::ReadFully(log_.get(), out->data() + at, static_cast<size_t>(piece.size()), piece.begin);
    if (!read.ok()) return read;
  }
  return os::Status();
}

// Finds the program's own appends beyond record_.consumed by their
// markers: where each landed and how far it reaches.
os::Status Cutter::FindMarkers() {
  own_.clear();
  const std::string key = MarkerKey(record_.nonce);
  os::Result<int64_t> size = Size();
  if (!size.ok()) return size.status();
  const size_t chunk = scratch_.size() / 2;
  std::string window;
  int64_t window_at = record_.consumed;
  for (int64_t at = record_.consumed; at < *size;) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(*size - at, chunk));
    const size_t keep = std::min(window.size(), kMarkerSize);
    window.erase(0, window.size() - keep);
    window_at = at - static_cast<int64_t>(keep);
    const size_t old = window.size();
    window.resize(old + count);
    os::Status read = os::ReadFully(log_.get(), window.data() + old, count, at);
    if (!read.ok()) return read;
    at += static_cast<int64_t>(count);
    for (size_t hit = window.find(key); hit != std::string::npos; hit = window.find(key, hit + 1)) {
      const int64_t offset = window_at + static_cast<int64_t>(hit);
      if (!own_.empty() && offset < own_.back().end) continue;  // seen before
      if (hit + kMarkerSize > window.size()) {
        if (at < *size) break;  // read on; found again in the next window
        continue;               // cut short at the end of the log
      }
      std::optional<Marker> marker =
          ParseMarker(std::string_view(window).substr(hit, kMarkerSize), record_.nonce);
      if (!marker) continue;
      const bool bare = marker->length == static_cast<int64_t>(kMarkerSize);
      const int64_t begin = offset - (bare ? 0 : FillerBefore(marker->start, record_.block));
      const int64_t marker_end = offset + static_cast<int64_t>(kMarkerSize);
      int64_t end = std::min(begin + marker->length, *size);
      if (!bare && end == begin + marker->length) {
        std::string tail(static_cast<size_t>(end - marker_end), '\0');
        os::Status read_tail = os::ReadFully(log_.get(), tail.data(), tail.size(), marker_end);
        if (!read_tail.ok()) return read_tail;
        if (HashBytes(tail) != marker->tail_hash) end = marker_end;  // its tail was cut short
      } else if (!bare) {
        end = marker_end;
      }
      own_.push_back({begin, end});
    }
  }
  return os::Status();
}

template <typename Each>
os::Status Cutter::ForContent(int64_t from, int64_t to, Each each) {
  if (work_filled_) return from < to ? each(work_.get(), from, to - from, from) : os::Status();
  int64_t at = 0;  // where the range begins in the new content
  for (const textio::ByteRange& range : ranges_) {
    const int64_t begin = std::max(from, at);
    const int64_t end = std::min(to, at + range.size());
    if (begin < end) {
      os::Status done = each(log_.get(), range.begin + (begin - at), end - begin, begin);
      if (!done.ok()) return done;
    }
    at += range.size();
  }
  return os::Status();
}

textio::CopyResult Cutter::FillWorkFile() {
  if (work_filled_) return {};
  os::Status emptied = env_.Truncate(work_.get(), 0);
  if (!emptied.ok()) return {textio::CopyOutcome::kWriteFailed, emptied.error()};
  int64_t at = 0;
  for (const textio::ByteRange& range : ranges_) {
    textio::CopyResult copy =
        textio::CopyBytes(log_.get(), range.begin, range.end, work_.get(), at, scratch_);
    if (copy.outcome != textio::CopyOutcome::kCopied) return copy;
    at += range.size();
  }
  work_filled_ = true;
  return {};
}

os::Status Cutter::AppendOwn(const std::string& bytes, int64_t* landed, size_t* written) {
  os::Status opened = OpenAppend();
  if (!opened.ok()) return opened;
  os::Result<size_t> wrote = env_.Write(append_.get(), bytes.data(), bytes.size());
  if (!wrote.ok()) return wrote.status();
  if (*wrote > 0) touched_ = true;
  os::Result<int64_t> end = env_.Position(append_.get());
  if (!end.ok()) return end.status();
  *written = *wrote;
  *landed = *end - static_cast<int64_t>(*wrote);
  if (*wrote > 0) own_.push_back({*landed, *end});
  if (*wrote < bytes.size() && *wrote > 0) {
    // Its marker may be cut short: the record lists it for the next run.
    CutRecord next = record_;
    next.sequence += 1;
    next.own.assign(own_.end() - std::min<ptrdiff_t>(own_.size(), kMaxRecordOwn), own_.end());
    os::Status recorded = record_file_.Rewrite(next);
    if (!recorded.ok()) return recorded;
    record_ = next;
    return os::Failure{ENOSPC};
  }
  return os::Status();
}

// A marker alone at the end of the log, synced: the log is marked as
// under way before anything of it changes.
os::Status Cutter::AppendMarker() {
  std::string marker = OwnAppend(record_.nonce, 0, 0, "");
  int64_t landed = 0;
  size_t written = 0;
  os::Status appended = AppendOwn(marker, &landed, &written);
  if (appended.ok() && written != marker.size()) appended = os::Failure{ENOSPC};
  if (appended.ok()) appended = env_.SyncData(log_.get());
  return appended;
}

// Takes the lines appended since the record ([consumed, to), less the
// program's own) into the work file, syncs it, marks the log beyond `to`,
// and records the work file as the source of the new content.
os::Status Cutter::Rebase(int64_t to) {
  textio::CopyResult filled = FillWorkFile();
  if (filled.outcome != textio::CopyOutcome::kCopied) return os::Failure{filled.error};
  int64_t size = record_.new_size;
  for (const textio::ByteRange& piece : WriterPieces(record_.consumed, to)) {
    textio::CopyResult copy =
        textio::CopyBytes(log_.get(), piece.begin, piece.end, work_.get(), size, scratch_);
    if (copy.outcome != textio::CopyOutcome::kCopied) return os::Failure{copy.error};
    size += piece.size();
  }
  os::Status done = env_.SyncData(work_.get());
  if (done.ok()) done = AppendMarker();
  if (!done.ok()) return done;
  CutRecord next = record_;
  next.sequence += 1;
  next.source = ContentSource::kWorkFile;
  next.ranges.clear();
  next.own.clear();
  next.new_size = size;
  next.consumed = to;
  if (next.method == CutMethod::kCollapse && size == 0) next.method = CutMethod::kTruncate;
  done = record_file_.Rewrite(next);
  if (!done.ok()) return done;
  record_ = next;
  work_size_ = size;
  return os::Status();
}

os::Status Cutter::Overwrite(int64_t end) {
  for (int64_t at = 0; at < end;) {
    constexpr int64_t kStep = textio::kWriteBackStep;
    const int64_t step = std::min(end, (at / kStep + 1) * kStep);
    // From the log's ranges, source and target never overlap: the ranges
    // lie beyond `end`.
    os::Status copied =
        ForContent(at, step, [&](int fd, int64_t offset, int64_t count, int64_t to) {
          textio::CopyResult copy =
              textio::CopyBytes(fd, offset, offset + count, log_.get(), to, scratch_);
          if (copy.outcome != textio::CopyOutcome::kCopied) {
            return os::Status(os::Failure{copy.error});
          }
          return os::Status();
        });
    if (!copied.ok()) return copied;
    at = step;
    // Let the disk start on what is written, so the sync waits less.
    env_.StartWriteBack(log_.get());
  }
  return os::Status();
}

// The new content's last block, with what writers appended since the
// record, appended at a block boundary behind a marker; then the blocks
// from the end of the new content's whole blocks to that boundary are
// collapsed out. The window that must see no other append is the look at
// the log's size and the one write that follows.
os::Status Cutter::FinishCollapse(bool* cut_made) {
  *cut_made = false;
  int64_t boundary = -1;
  for (int attempt = 0; attempt < kMaxCutTries && boundary < 0; ++attempt) {
    os::Result<int64_t> size = Size();
    if (!size.ok()) return size.status();
    if (*size < record_.consumed) return os::Failure{ENODATA};
    std::vector<textio::ByteRange> pieces = WriterPieces(record_.consumed, *size);
    int64_t appended = 0;
    for (const textio::ByteRange& piece : pieces) appended += piece.size();
    if (appended > kMaxTailCatchUp) {
      os::Status rebased = Rebase(*size);
      if (!rebased.ok()) return rebased;
      continue;
    }
    const int64_t whole = record_.whole_blocks_end();
    std::string tail(static_cast<size_t>(record_.new_size - whole), '\0');
    os::Status read =
        ForContent(whole, record_.new_size, [&](int fd, int64_t offset, int64_t count, int64_t at) {
          return os::ReadFully(fd, tail.data() + (at - whole), static_cast<size_t>(count), offset);
        });
    if (read.ok()) read = ReadPieces(pieces, &tail);
    if (!read.ok()) return read;
    // Nothing may be appended between the look at the size and this write.
    os::Result<int64_t> start = Size();
    if (!start.ok()) return start.status();
    if (*start != *size) continue;
    std::string bytes = OwnAppend(record_.nonce, *start, record_.block, tail);
    int64_t landed = 0;
    size_t written = 0;
    os::Status appended_own = AppendOwn(bytes, &landed, &written);
    if (!appended_own.ok()) return appended_own;
    if (written == 0) return os::Failure{ENOSPC};
    if (landed == *start && written == bytes.size()) {
      boundary = landed + FillerBefore(landed, record_.block) + static_cast<int64_t>(kMarkerSize);
    }
  }
  if (boundary < 0) return os::Status();  // writers never left room: the next run finishes
  const int64_t whole = record_.whole_blocks_end();
  os::Status done = env_.SyncData(log_.get());
  if (done.ok()) done = Overwrite(whole);
  if (done.ok()) done = env_.SyncData(log_.get());
  if (done.ok()) done = env_.CollapseRange(log_.get(), whole, boundary - whole);
  if (done.ok()) done = env_.SyncData(log_.get());
  *cut_made = done.ok();
  return done;
}

// Where the file system cannot collapse: the new content over the start of
// the log, the lines appended since the record moved down behind it, again
// until a look finds nothing new, and the log cut to that length.
os::Status Cutter::FinishTruncate(bool* cut_made) {
  *cut_made = false;
  os::Status done = AppendMarker();
  if (done.ok()) done = Overwrite(record_.new_size);
  if (!done.ok()) return done;
  int64_t end = record_.new_size;  // the new log's length so far
  int64_t from = record_.consumed;
  for (int round = 0; round < kMaxRounds; ++round) {
    os::Result<int64_t> size = Size();
    if (!size.ok()) return size.status();
    if (*size < from) return os::Failure{ENODATA};
    std::vector<textio::ByteRange> pieces = WriterPieces(from, *size);
    if (pieces.empty()) {
      done = env_.Truncate(log_.get(), end);
      if (done.ok()) done = env_.SyncData(log_.get());
      *cut_made = done.ok();
      return done;
    }
    int64_t count = 0;
    for (const textio::ByteRange& piece : pieces) count += piece.size();
    if (end + count > record_.consumed) {
      // The lines would land on bytes that the record still points to:
      // they go into the work file first.
      done = Rebase(*size);
      if (done.ok()) done = Overwrite(record_.new_size);
      if (!done.ok()) return done;
      end = record_.new_size;
      from = record_.consumed;
      continue;
    }
    for (const textio::ByteRange& piece : pieces) {
      textio::CopyResult copy =
          textio::CopyBytes(log_.get(), piece.begin, piece.end, log_.get(), end, scratch_);
      if (copy.outcome != textio::CopyOutcome::kCopied) return os::Failure{copy.error};
      end += piece.size();
    }
    from = *size;
  }
  return os::Status();  // writers never let up: the next run finishes
}

os::Status Cutter::Finish(bool* cut_made) {
  return record_.method == CutMethod::kCollapse ? FinishCollapse(cut_made)
                                                : FinishTruncate(cut_made);
}

ReplaceResult Cutter::Replace(const ReplaceRequest& request) {
  auto unchanged = [](int error) { return ReplaceResult{ReplaceOutcome::kUnchanged, error}; };
  os::Result<os::UniqueFd> log = os::OpenLog(request.log_path, os::LogAccess::kUpdate, nullptr);
  if (!log.ok()) return unchanged(log.error());
  log_ = std::move(*log);
  os::Result<os::FileInfo> info = env_.Stat(log_.get());
  if (!info.ok()) return unchanged(info.error());
  if (!info->regular() || !(info->id == request.log_id)) return unchanged(ESTALE);
  log_id_ = info->id;
  const int64_t block = info->block_size;
  os::Result<os::UniqueFd> work = os::OpenExistingNoFollow(directory_, request.work_name);
  if (!work.ok()) return unchanged(work.error());
  work_ = std::move(*work);
  os::Result<os::FileInfo> work_info = env_.Stat(work_.get());
  if (!work_info.ok()) return unchanged(work_info.error());
  if (!(work_info->id == request.work_id)) return unchanged(ESTALE);
  work_size_ = work_info->size;
  if (!request.content_in_work_file) {
    // The new content is the log's ranges; the work file is written only
    // where the record must point to it.
    if (!request.sources || work_size_ != 0) return unchanged(EINVAL);
    work_filled_ = false;
    for (const textio::ByteRange& range : *request.sources) work_size_ += range.size();
  }

  std::optional<std::vector<textio::ByteRange>> sources = request.sources;
  os::Status ready = CatchUp(request.read_end, &sources);
  if (!ready.ok()) return unchanged(ready.error());
  // The new content is never longer than the log; the reservation makes
  // sure that the blocks it is written into are there (a sparse log).
  os::Status reserved = env_.Reserve(log_.get(), work_size_);
  if (!reserved.ok() && reserved.error() != EOPNOTSUPP) return unchanged(reserved.error());
  // A collapse of a range that is not a whole number of blocks is refused
  // by a file system that can collapse, and nothing changes.
  const bool collapse = block > 0 && static_cast<size_t>(block) <= scratch_.size() &&
                        env_.CollapseRange(log_.get(), 1, 1).error() == EINVAL;
  if (!work_filled_) ranges_ = *sources;
  os::Result<CutRecord> plan = Plan(request, sources, block, collapse);
  if (!plan.ok()) return unchanged(plan.error());
  record_ = std::move(*plan);
  if (record_.source == ContentSource::kWorkFile) {
    textio::CopyResult filled = FillWorkFile();
    if (filled.outcome == textio::CopyOutcome::kReadFailed) {
      return {ReplaceOutcome::kUnchanged, filled.error, ReplaceResult::Where::kReadingLog};
    }
    os::Status synced = filled.outcome == textio::CopyOutcome::kCopied
                            ? env_.SyncData(work_.get())
                            : os::Status(os::Failure{filled.error});
    if (!synced.ok()) {
      return {ReplaceOutcome::kUnchanged, synced.error(), ReplaceResult::Where::kWorkFile};
    }
  }
  os::Status recorded = record_file_.Create(record_);
  if (!recorded.ok()) {
    if (recorded.error() != EEXIST) static_cast<void>(record_file_.Remove());
    return unchanged(recorded.error());
  }
  bool cut_made = false;
  os::Status finished = Finish(&cut_made);
  if (finished.ok() && cut_made) {
    // The record goes first: a work file without one is a plain leftover.
    static_cast<void>(record_file_.Remove());
    return {ReplaceOutcome::kReplaced, 0};
  }
  if (!touched_) {
    static_cast<void>(record_file_.Remove());
    return unchanged(finished.error());
  }
  return {ReplaceOutcome::kPending, finished.ok() ? 0 : finished.error()};
}

RecoveryResult Cutter::Recover() {
  RecoveryResult result;
  os::Status look = record_file_.Look();
  if (!look.ok()) {
    result.outcome =
        look.error() == ENOENT ? RecoveryOutcome::kNoRecord : RecoveryOutcome::kRefused;
    result.error = look.error();
    return result;
  }
  auto failed = [&](int error) {
    result.outcome = RecoveryOutcome::kFailed;
    result.error = error;
    return result;
  };
  os::Result<DecodedRecord> decoded = record_file_.Read();
  if (!decoded.ok()) return failed(decoded.error());
  auto keep = [&](RecordProblem problem) {
    result.outcome = RecoveryOutcome::kKept;
    result.problem = problem;
    log_ = os::UniqueFd();
    result.kept_name = record_file_.Keep(work_name_);
    return result;
  };
  if (decoded->problem == RecordProblem::kEmpty) {
    // Made, but nothing written into it: the log was never touched.
    static_cast<void>(record_file_.Remove());
    static_cast<void>(env_.Unlink(directory_, work_name_));
    result.outcome = RecoveryOutcome::kNothingLeft;
    return result;
  }
  if (decoded->problem != RecordProblem::kNone) return keep(decoded->problem);
  record_ = decoded->record;
  result.log_name = record_.log_name;
  os::Status opened = OpenRecordedLog();
  if (!opened.ok()) {
    if (opened.error() == ENOENT || opened.error() == ESTALE || opened.error() == ELOOP ||
        opened.error() == ENXIO) {
      return keep(RecordProblem::kNone);
    }
    return failed(opened.error());
  }
  os::Status locked = env_.TryLockExclusive(log_.get());
  if (!locked.ok()) return failed(locked.error());
  os::Status found = FindMarkers();
  if (!found.ok()) return failed(found.error());
  for (const textio::ByteRange& own : record_.own) own_.push_back(own);
  std::sort(own_.begin(), own_.end(), [](const textio::ByteRange& a, const textio::ByteRange& b) {
    return a.begin < b.begin;
  });
  if (own_.empty()) {
    // Never touched, or finished and synced: nothing to do.
    static_cast<void>(record_file_.Remove());
    static_cast<void>(env_.Unlink(directory_, work_name_));
    result.outcome = RecoveryOutcome::kNothingLeft;
    return result;
  }
  os::Result<os::UniqueFd> work = os::OpenExistingNoFollow(directory_, work_name_);
  if (work.ok() && record_.source == ContentSource::kLogRanges) {
    // A file in the work file's place that is not the one recorded goes;
    // the new content is written into a file of the program's own.
    os::Result<bool> recorded = IsRecorded(work->get(), record_.work_origin);
    if (!recorded.ok()) return failed(recorded.error());
    if (!*recorded) {
      *work = os::UniqueFd();
      os::Status removed = env_.Unlink(directory_, work_name_);
      if (!removed.ok()) return failed(removed.error());
      work = os::Failure{ENOENT};
    }
  }
  if (record_.source == ContentSource::kWorkFile) {
    if (!work.ok()) return keep(RecordProblem::kDamaged);
    work_ = std::move(*work);
    os::Result<bool> recorded = IsRecorded(work_.get(), record_.work_origin);
    if (!recorded.ok()) return failed(recorded.error());
    os::Result<os::FileInfo> info = env_.Stat(work_.get());
    if (!info.ok()) return failed(info.error());
    if (!*recorded || info->size < record_.new_size) {
      return keep(RecordProblem::kDamaged);
    }
    work_size_ = record_.new_size;
  } else {
    if (!work.ok() && work.error() == ENOENT) work = os::CreateExclusive(directory_, work_name_);
    if (!work.ok()) return failed(work.error());
    work_ = std::move(*work);
    // It is filled only if the lines appended since must go there too.
    os::Status emptied = env_.Truncate(work_.get(), 0);
    if (!emptied.ok()) return failed(emptied.error());
    work_filled_ = false;
    ranges_ = record_.ranges;
    work_size_ = record_.new_size;
  }
  bool cut_made = false;
  os::Status finished = Finish(&cut_made);
  if (!finished.ok()) return failed(finished.error());
  if (!cut_made) return failed(0);
  // The record goes first: a work file without one is a plain leftover.
  static_cast<void>(record_file_.Remove());
  static_cast<void>(work_.Close());
  static_cast<void>(env_.Unlink(directory_, work_name_));
  result.outcome = RecoveryOutcome::kFinished;
  return result;
}

}  // namespace

ReplaceResult ReplaceLog(const ReplaceRequest& request) {
  return Cutter(request.directory, request.syncable_directory, request.work_name).Replace(request);
}

RecoveryResult FinishInterruptedCut(int directory, int syncable_directory,
                                    const std::string& work_name) {
  return Cutter(directory, syncable_directory, work_name).Recover();
}

}  // namespace rewrite
