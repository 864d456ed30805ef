#include "trim/cut_by_lines.h"

#include "common/console.h"
#include "textio/raw_text.h"
#include "trim/statistics.h"
#include "trim/trim_job.h"

int32_t CutItByLines(std::string_view FileName, int64_t Lines, RunMode mode) {
  TrimJob job(FileName, {.remove_after_open_failure = true, .final_deletion_is_fatal = false},
              mode);
  int32_t rc = job.Announce();
  if (rc == kDone) rc = job.OpenFiles();
  if (rc != kDone) return rc;

  const int fd = job.log_fd();
  const int64_t end = job.log_size();
  textio::Scratch scratch;
  textio::LineFeedMarks marks;
  int64_t line_feeds = textio::CountLineFeeds(fd, 0, end, scratch, &marks);
  if (line_feeds < 0) return job.ReadFailed();
  char last = '\n';
  if (end > 0 && os::ReadAt(fd, &last, 1, end - 1) != 1) return job.ReadFailed();
  const bool open_last_line = end > 0 && last != '\n';
  const int64_t LinesTotal = line_feeds + (open_last_line ? 1 : 0);
  SayFormatted("Zeilen im alten LogFile               : %lld.\n",
               static_cast<long long>(LinesTotal));

  const int64_t Lines2CutOut = LinesTotal - Lines;
  if (Lines2CutOut > 0) {
    // The kept part starts after the Lines2CutOut-th LF (at the end when
    // there are fewer), which the count's marks find by reading one stretch
    // of the log again.
    int64_t start = marks.OffsetAfterNth(fd, Lines2CutOut, scratch);
    if (start < 0) return job.ReadFailed();
    // The work file is synced only when it grows past the offset its content
    // was taken from; below that the device need not be started on it.
    job.writer().set_write_behind_past(start);
    if (!job.writer().CopyFrom(fd, start, end, scratch)) {
      return job.ReadFailed();
    }
    job.set_kept_from(start);
  }
  SayFormatted("Zeilen im neuen LogFile               : %lld.\n",
               static_cast<long long>(Lines2CutOut > 0 ? Lines : LinesTotal));
  PrintLinePackRate(Lines2CutOut > 0 ? Lines2CutOut : 0, LinesTotal);
  return job.Finish(Lines2CutOut > 0);
}
