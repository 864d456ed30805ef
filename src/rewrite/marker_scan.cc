/*
 * Walks the log from the record's consumed offset up to the size taken at the start, searching a
 * sliding window for the key made from the nonce. A hit that parses becomes a byte range, and
 * where it has a tail, a second read checks that against the marker's hash. The record's listed
 * ranges join at the end, so the result is sorted again but not merged.
 */
#include "rewrite/marker_scan.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/whole_io.h"
#include "rewrite/cut_marker.h"
#include "textio/block_size.h"

namespace rewrite {

namespace {

// The bytes read from the log at a time.
constexpr size_t kChunk = textio::kBlockSize / 2;

}  // namespace

os::Result<std::vector<textio::ByteRange>> FindOwnAppends(os::Env& env, const TargetLog& log,
                                                          const CutRecord& record) {
  std::vector<textio::ByteRange> own;
  const std::string key = MarkerKey(record.nonce);
  os::Result<int64_t> size = log.Size(env);
  if (!size.ok()) return os::Failure{size.error()};
  std::string window;
  int64_t window_at = record.consumed;
  for (int64_t at = record.consumed; at < *size;) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(*size - at, kChunk));
    // Up to one marker's length of old bytes stays before the new chunk, so that a marker split
    // between two reads is whole in the next window.
    const size_t keep = std::min(window.size(), kMarkerSize);
    window.erase(0, window.size() - keep);
    window_at = at - static_cast<int64_t>(keep);
    const size_t old = window.size();
    window.resize(old + count);
    os::Status read = os::ReadFully(env, log.fd.get(), window.data() + old, count, at);
    if (!read.ok()) return os::Failure{read.error()};
    at += static_cast<int64_t>(count);
    for (size_t hit = window.find(key); hit != std::string::npos; hit = window.find(key, hit + 1)) {
      const int64_t offset = window_at + static_cast<int64_t>(hit);
      // The kept bytes can show the same marker twice.
      if (!own.empty() && offset < own.back().end) continue;  // seen before
      if (hit + kMarkerSize > window.size()) {
        if (at < *size) break;  // read on; found again in the next window
        continue;               // cut short at the end of the log
      }
      std::optional<Marker> marker =
          ParseMarker(std::string_view(window).substr(hit, kMarkerSize), record.nonce);
      if (!marker) continue;
      const bool bare = marker->length == static_cast<int64_t>(kMarkerSize);
      // Filler before a marker belongs to its append: with 8 bytes of it before a marker at 8200,
      // the range begins at 8192.
      const int64_t begin = offset - (bare ? 0 : FillerBefore(marker->start, record.block));
      const int64_t marker_end = offset + static_cast<int64_t>(kMarkerSize);
      int64_t end = std::min(begin + marker->length, *size);
      if (!bare && end == begin + marker->length) {
        std::string tail(static_cast<size_t>(end - marker_end), '\0');
        os::Status read_tail =
            os::ReadFully(env, log.fd.get(), tail.data(), tail.size(), marker_end);
        if (!read_tail.ok()) return os::Failure{read_tail.error()};
        if (HashBytes(tail) != marker->tail_hash) end = marker_end;  // its tail was cut short
      } else if (!bare) {
        // The append would run past the scanned size, so there is no whole tail to hash.
        end = marker_end;
      }
      own.push_back({begin, end});
    }
  }
  for (const textio::ByteRange& listed : record.own) own.push_back(listed);
  std::sort(own.begin(), own.end(), [](const textio::ByteRange& a, const textio::ByteRange& b) {
    return a.begin < b.begin;
  });
  return own;
}

}  // namespace rewrite
