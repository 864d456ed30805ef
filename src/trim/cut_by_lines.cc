#include "trim/cut_by_lines.h"

#include "common/console.h"
#include "platform/whole_io.h"
#include "textio/raw_text.h"
#include "trim/statistics.h"
#include "trim/trim_job.h"

namespace trim {

Choice LinesChooser::Choose(const LogView& log, KeptPart& kept) {
  const int fd = log.fd;
  const int64_t end = log.size;
  const int64_t Lines = lines_;
  textio::Scratch scratch;
  textio::LineFeedMarks marks;
  os::Result<int64_t> line_feeds = textio::CountLineFeeds(env_, fd, 0, end, scratch, &marks);
  if (!line_feeds.ok()) return Choice::ReadFailed(line_feeds.error());
  char last = '\n';
  if (end > 0) {
    os::Status read = os::ReadFully(env_, fd, &last, 1, end - 1);
    if (!read.ok()) return Choice::ReadFailed(read.error());
  }
  const bool open_last_line = end > 0 && last != '\n';
  const int64_t LinesTotal = *line_feeds + (open_last_line ? 1 : 0);
  common::SayStatistic("Zeilen im alten LogFile               : %lld.\n",
                       static_cast<long long>(LinesTotal));

  const int64_t Lines2CutOut = LinesTotal - Lines;
  if (Lines2CutOut > 0) {
    // The kept part starts after the Lines2CutOut-th LF (at the end when
    // there are fewer), which the count's marks find by reading one stretch
    // of the log again.
    os::Result<int64_t> start = marks.OffsetAfterNth(env_, fd, Lines2CutOut, scratch);
    if (!start.ok()) return Choice::ReadFailed(start.error());
    // The work file is synced only when it grows past the offset its content
    // was taken from; below that the device need not be started on it.
    kept.KeepsFrom(*start);
    os::Status copied = kept.Keep(*start, end, scratch);
    if (!copied.ok()) return Choice::ReadFailed(copied.error());
  }
  const int64_t cut = Lines2CutOut > 0 ? Lines2CutOut : 0;
  common::SayStatistic("Zeilen im neuen LogFile               : %lld.\n",
                       static_cast<long long>(Lines2CutOut > 0 ? Lines : LinesTotal));
  PrintLinePackRate(cut, LinesTotal);
  return Choice::Kept(Lines2CutOut > 0,
                      {.unit = TrimFigures::Unit::kLines, .total = LinesTotal, .cut = cut});
}

TrimOutcome CutItByLines(os::Env& env, std::string_view FileName, int64_t Lines, RunMode mode,
                         WriterLook& writers, const ArchiveTarget& archive) {
  LinesChooser chooser(env, Lines);
  TrimJob job(env, FileName, {.remove_after_open_failure = true, .final_deletion_is_fatal = false},
              mode, writers, archive);
  return job.Run(chooser);
}

}  // namespace trim
