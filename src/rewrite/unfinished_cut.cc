#include "rewrite/unfinished_cut.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/whole_io.h"
#include "rewrite/cut_marker.h"
#include "rewrite/record_file.h"
#include "textio/block_size.h"

namespace rewrite {

namespace {

// A record whose marker would make the log's cut unfinished: one of a known
// nonce, or (none) one that any marker matches.
struct Candidate {
  UnfinishedCut cut;
  std::optional<std::array<uint8_t, 16>> nonce;
};

// The bytes read from the log at a time.
constexpr size_t kChunk = textio::kBlockSize;

// What the record `name` says, as a candidate for the log; none when it
// cannot have marked the log or is not a record.
os::Result<std::optional<Candidate>> Examine(os::Env& env, int directory, const std::string& name,
                                             const std::string& log_name, const os::FileInfo& log,
                                             bool skip_whole) {
  os::Result<os::FileInfo> info = env.StatAt(directory, name);
  if (!info.ok()) {
    if (info.error() == ENOENT) return std::optional<Candidate>();
    return os::Failure{info.error()};
  }
  if (!info->regular()) return std::optional<Candidate>();
  const Candidate foreign{{name, RecordProblem::kDamaged, /*foreign=*/true}, std::nullopt};
  const bool ours =
      info->links == 1 && info->owner == env.EffectiveUser() && (info->permissions & S_IWUSR) != 0;
  if (!ours) return std::optional<Candidate>(foreign);
  os::Result<DecodedRecord> decoded = RecordFile(env, directory, -1, name).Read();
  if (!decoded.ok()) {
    // Swapped for a link or another kind of file since it was looked at.
    if (decoded.error() == ELOOP || decoded.error() == ENXIO) {
      return std::optional<Candidate>(foreign);
    }
    return os::Failure{decoded.error()};
  }
  const CutRecord& record = decoded->record;
  switch (decoded->problem) {
    case RecordProblem::kEmpty:
      return std::optional<Candidate>();  // made, never written: it marked nothing
    case RecordProblem::kNone:
      if (skip_whole) return std::optional<Candidate>();
      if (record.log_name != log_name && record.log_origin.inode != log.id.inode) {
        return std::optional<Candidate>();  // another log's
      }
      return std::optional<Candidate>(Candidate{{name, RecordProblem::kNone}, record.nonce});
    default:
      return std::optional<Candidate>(Candidate{{name, decoded->problem}, std::nullopt});
  }
}

// The first of `candidates` that a marker in the log matches.
os::Result<std::optional<UnfinishedCut>> Scan(os::Env& env, int log_fd, int64_t size,
                                              const std::vector<Candidate>& candidates) {
  std::string window;
  for (int64_t at = 0; at < size;) {
    // What the window held before its last kMarkerSize - 1 bytes was looked
    // at; a marker that begins there is found whole in the next window.
    const size_t keep = std::min(window.size(), kMarkerSize - 1);
    window.erase(0, window.size() - keep);
    const size_t count = static_cast<size_t>(std::min<int64_t>(size - at, kChunk));
    const size_t old = window.size();
    window.resize(old + count);
    os::Status read = os::ReadFully(env, log_fd, window.data() + old, count, at);
    if (!read.ok()) return os::Failure{read.error()};
    at += static_cast<int64_t>(count);
    for (size_t hit = window.find(kMarkerPrefix); hit != std::string::npos;
         hit = window.find(kMarkerPrefix, hit + 1)) {
      if (hit + kMarkerSize > window.size()) break;
      std::optional<std::array<uint8_t, 16>> nonce =
          MarkerNonce(std::string_view(window).substr(hit, kMarkerSize));
      if (!nonce) continue;
      for (const Candidate& c : candidates) {
        if (!c.nonce || *c.nonce == *nonce) return std::optional<UnfinishedCut>(c.cut);
      }
    }
  }
  return std::optional<UnfinishedCut>();
}

}  // namespace

os::Result<std::optional<UnfinishedCut>> FindUnfinishedCut(os::Env& env, int directory,
                                                           const std::string& log_name, int log_fd,
                                                           const os::FileInfo& log,
                                                           LiveRecord live) {
  const std::string record(kRecordName);
  const std::string kept = KeptName(record, 0);
  os::Result<std::vector<std::string>> names = env.ListDirectory(directory);
  if (!names.ok()) return os::Failure{names.error()};
  // In order: the record, then its kept names as they were given.
  std::vector<std::string> records;
  for (const std::string& name : *names) {
    if (name == record || name.starts_with(kept)) records.push_back(name);
  }
  std::sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  std::vector<Candidate> candidates;
  for (const std::string& name : records) {
    const bool skip_whole = name == record && live == LiveRecord::kLookIfUnreadable;
    os::Result<std::optional<Candidate>> found =
        Examine(env, directory, name, log_name, log, skip_whole);
    if (!found.ok()) return os::Failure{found.error()};
    if (*found) candidates.push_back(std::move(**found));
  }
  // Those that any marker matches last: a record that names the log says
  // best what is there.
  std::stable_partition(candidates.begin(), candidates.end(),
                        [](const Candidate& c) { return c.nonce.has_value(); });
  if (candidates.empty()) return std::optional<UnfinishedCut>();
  return Scan(env, log_fd, log.size, candidates);
}

}  // namespace rewrite
