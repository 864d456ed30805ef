#include "trim/cut_by_bytes.h"

#include <optional>

#include "common/console.h"
#include "platform/whole_io.h"
#include "textio/raw_text.h"
#include "trim/statistics.h"
#include "trim/trim_job.h"

namespace trim {

namespace {

// The line feed at or before `offset` that the cut moves back to, so that
// the line holding `offset` is kept whole: its offset, or none when there is
// none; the errno of a read that failed.
os::Result<std::optional<int64_t>> CutLineFeed(os::Env& env, int fd, int64_t size, int64_t offset,
                                               textio::Scratch& scratch) {
  if (offset < size) {
    char c;
    os::Status read = os::ReadFully(env, fd, &c, 1, offset);
    if (!read.ok()) return os::Failure{read.error()};
    if (c == '\n') return std::optional<int64_t>(offset);
  }
  return textio::LastLineFeedBefore(env, fd, offset, scratch);
}

}  // namespace

Choice BytesChooser::Choose(const LogView& log, KeptPart& kept) {
  const int64_t BytesTotal = log.size;
  common::SayStatistic("Länge des alten LogFiles              : %lld Bytes.\n",
                       static_cast<long long>(BytesTotal));
  int64_t Bytes2CutOut = BytesTotal - bytes_;
  if (Bytes2CutOut > 0) {
    textio::Scratch scratch;
    os::Result<std::optional<int64_t>> line_feed =
        CutLineFeed(env_, log.fd, BytesTotal, Bytes2CutOut, scratch);
    if (!line_feed.ok()) return Choice::ReadFailed(line_feed.error());
    Bytes2CutOut = line_feed->value_or(0);
    // The work file is synced only when it grows past the offset its content
    // was taken from; below that the device need not be started on it.
    kept.KeepsFrom(Bytes2CutOut + 1);
    if (Bytes2CutOut > 0) {
      os::Status copied = kept.Keep(Bytes2CutOut + 1, BytesTotal, scratch);
      if (!copied.ok()) return Choice::ReadFailed(copied.error());
    }
  }
  const int64_t new_length = Bytes2CutOut > 0 ? BytesTotal - Bytes2CutOut : BytesTotal;
  common::SayStatistic("Länge des neuen LogFiles              : %lld Bytes.\n",
                       static_cast<long long>(new_length));
  PrintBytePackRate(BytesTotal - new_length, BytesTotal);
  return Choice::Kept(
      Bytes2CutOut > 0,
      {.unit = TrimFigures::Unit::kBytes, .total = BytesTotal, .cut = BytesTotal - new_length});
}

TrimOutcome CutItByBytes(os::Env& env, std::string_view FileName, int64_t Bytes, RunMode mode,
                         WriterLook& writers, const ArchiveTarget& archive) {
  BytesChooser chooser(env, Bytes);
  TrimJob job(env, FileName, {.remove_after_open_failure = true, .final_deletion_is_fatal = false},
              mode, writers, archive);
  return job.Run(chooser);
}

}  // namespace trim
