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
  os::Result<int64_t> line_feeds = textio::CountLineFeeds(fd, 0, end, scratch);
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
    // The kept part starts after the Lines2CutOut-th LF. Look for it from
    // whichever end of the log is nearer in lines.
    os::Result<int64_t> start = end;
    if (Lines2CutOut <= *line_feeds / 2) {
      start = textio::OffsetAfterNthLineFeed(fd, 0, end, Lines2CutOut, scratch);
    } else if (int64_t from_end = *line_feeds - Lines2CutOut + 1; from_end > 0) {
      start = textio::OffsetAfterNthLineFeedFromEnd(fd, 0, end, from_end, scratch);
    }
    os::Status copied = start.status();
    if (copied.ok()) copied = job.writer().CopyFrom(fd, *start, end, scratch);
    if (!copied.ok()) return job.Outcome(job.ReadFailed(copied.error()));
    job.set_kept_from(*start);
  }
  SayFormatted("Zeilen im neuen LogFile               : %lld.\n",
               static_cast<long long>(Lines2CutOut > 0 ? Lines : LinesTotal));
  PrintLinePackRate(Lines2CutOut > 0 ? Lines2CutOut : 0, LinesTotal);
  return job.Outcome(job.Finish(Lines2CutOut > 0));
}
