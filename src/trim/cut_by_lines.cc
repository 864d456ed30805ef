#include "trim/cut_by_lines.h"

#include "common/console.h"
#include "platform/whole_io.h"
#include "textio/raw_text.h"
#include "trim/statistics.h"
#include "trim/trim_job.h"

TrimOutcome CutItByLines(std::string_view FileName, int64_t Lines, RunMode mode) {
  TrimJob job(FileName, {.remove_after_open_failure = true, .final_deletion_is_fatal = false},
              mode);
  TrimResult rc = job.Announce();
  if (rc == TrimResult::kDone) rc = job.OpenFiles();
  if (rc != TrimResult::kDone) return job.Outcome(rc);

  const int fd = job.log_fd();
  const int64_t end = job.log_size();
  textio::Scratch scratch;
  textio::LineFeedMarks marks;
  os::Result<int64_t> line_feeds = textio::CountLineFeeds(fd, 0, end, scratch, &marks);
  if (!line_feeds.ok()) return job.Outcome(job.ReadFailed(line_feeds.error()));
  char last = '\n';
  if (end > 0) {
    os::Status read = os::ReadFully(fd, &last, 1, end - 1);
    if (!read.ok()) return job.Outcome(job.ReadFailed(read.error()));
  }
  const bool open_last_line = end > 0 && last != '\n';
  const int64_t LinesTotal = *line_feeds + (open_last_line ? 1 : 0);
  SayFormatted("Zeilen im alten LogFile               : %lld.\n",
               static_cast<long long>(LinesTotal));

  const int64_t Lines2CutOut = LinesTotal - Lines;
  if (Lines2CutOut > 0) {
    // The kept part starts after the Lines2CutOut-th LF (at the end when
    // there are fewer), which the count's marks find by reading one stretch
    // of the log again.
    os::Result<int64_t> start = marks.OffsetAfterNth(fd, Lines2CutOut, scratch);
    if (!start.ok()) return job.Outcome(job.ReadFailed(start.error()));
    // The work file is synced only when it grows past the offset its content
    // was taken from; below that the device need not be started on it.
    job.writer().set_write_behind_past(*start);
    os::Status copied = job.writer().CopyFrom(fd, *start, end, scratch);
    if (!copied.ok()) return job.Outcome(job.ReadFailed(copied.error()));
  }
  SayFormatted("Zeilen im neuen LogFile               : %lld.\n",
               static_cast<long long>(Lines2CutOut > 0 ? Lines : LinesTotal));
  PrintLinePackRate(Lines2CutOut > 0 ? Lines2CutOut : 0, LinesTotal);
  return job.Outcome(job.Finish(Lines2CutOut > 0));
}
