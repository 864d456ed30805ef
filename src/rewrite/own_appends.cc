/*
 * Writes the program's own bytes to the end of a log and remembers the ranges they took. Append
 * opens the descriptor on first use, writes once, works out where the bytes landed and stores that
 * range in own_. WriterPieces subtracts those ranges later, which relies on own_ being in
 * ascending order.
 */
#include "rewrite/own_appends.h"

#include <algorithm>
#include <cstddef>

#include "platform/env.h"
#include "platform/open_files.h"
#include "rewrite/cut_marker.h"

namespace rewrite {

RewriteStatus OwnAppends::OpenAppend() {
  if (append_.valid()) return {};
  os::Result<os::UniqueFd> append = os::OpenForAppend(directory_, record_.record().log_name);
  if (!append.ok()) return CallFailed(append.status());
  os::Result<os::FileInfo> info = os::CurrentEnv().Stat(append->get());
  if (!info.ok()) return CallFailed(info.status());
  if (!(info->id == log_.id)) return FailureCause::kLogReplaced;
  append_ = std::move(*append);
  return {};
}

RewriteStatus OwnAppends::Append(const std::string& bytes, int64_t* landed, size_t* written) {
  RewriteStatus opened = OpenAppend();
  if (!opened.ok()) return opened;
  os::Env& env = os::CurrentEnv();
  os::Result<size_t> wrote = env.Write(append_.get(), bytes.data(), bytes.size());
  if (!wrote.ok()) return CallFailed(wrote.status());
  // Set before the position is asked for, so a failure there still leaves the log counted as
  // touched.
  if (*wrote > 0) touched_ = true;
  // An append leaves the position behind its last byte, so the start is found backwards: an end of
  // 500 after 40 bytes gives [460, 500).
  os::Result<int64_t> end = env.Position(append_.get());
  if (!end.ok()) return CallFailed(end.status());
  *written = *wrote;
  *landed = *end - static_cast<int64_t>(*wrote);
  if (*wrote > 0) own_.push_back({*landed, *end});
  if (*wrote < bytes.size() && *wrote > 0) {
    // Its marker may be cut short: the record lists it for the next run.
    CutRecord next = record_.record();
    next.sequence += 1;
    next.own.assign(own_.end() - std::min<ptrdiff_t>(own_.size(), kMaxRecordOwn), own_.end());
    os::Status recorded = record_.Rewrite(next);
    if (!recorded.ok()) return CallFailed(recorded);
    return FailureCause::kAppendCutShort;
  }
  return {};
}

RewriteStatus OwnAppends::AppendMarker() {
  std::string marker = OwnAppend(record_.record().nonce, 0, 0, "");
  int64_t landed = 0;
  size_t written = 0;
  RewriteStatus appended = Append(marker, &landed, &written);
  if (!appended.ok()) return appended;
  // Append itself fails on a partial write but succeeds when nothing was written, and this catches
  // that case.
  if (written != marker.size()) return FailureCause::kAppendCutShort;
  return RewriteStatus::Of(os::CurrentEnv().SyncData(log_.fd.get()));
}

// With own appends [100, 140) and [200, 230), asking for [120, 260) gives [140, 200) and [230,
// 260). An empty span gives no pieces.
std::vector<textio::ByteRange> OwnAppends::WriterPieces(int64_t from, int64_t to) const {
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

}  // namespace rewrite
