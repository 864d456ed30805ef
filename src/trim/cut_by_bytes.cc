#include "trim/cut_by_bytes.h"

#include "common/console.h"
#include "platform/file_system.h"
#include "textio/raw_text.h"
#include "trim/statistics.h"
#include "trim/trim_job.h"

namespace {

// The line feed at or before `offset` that the cut moves back to, so that
// the line holding `offset` is kept whole: the offset of that line feed, or
// nothing when there is none. -1 on a read failure.
int64_t CutLineFeed(int fd, int64_t size, int64_t offset, textio::Scratch& scratch, bool* found) {
  *found = false;
  if (offset < size) {
    char c;
    if (os::ReadAt(fd, &c, 1, offset) != 1) return -1;
    if (c == '\n') {
      *found = true;
      return offset;
    }
  }
  int64_t lf = textio::LastLineFeedBefore(fd, offset, scratch);
  if (lf == -1) return -1;
  *found = lf >= 0;
  return lf;
}

}  // namespace

int32_t CutItByBytes(std::string_view FileName, int64_t Bytes, RunMode mode) {
  TrimJob job(FileName, {.remove_after_open_failure = true, .final_deletion_is_fatal = false},
              mode);
  int32_t rc = job.Announce();
  if (rc == kDone) rc = job.OpenFiles();
  if (rc != kDone) return rc;

  const int64_t BytesTotal = job.log_size();
  SayFormatted("Länge des alten LogFiles              : %lld Bytes.\n",
               static_cast<long long>(BytesTotal));
  int64_t Bytes2CutOut = BytesTotal - Bytes;
  if (Bytes2CutOut > 0) {
    textio::Scratch scratch;
    bool found;
    int64_t line_feed = CutLineFeed(job.log_fd(), BytesTotal, Bytes2CutOut, scratch, &found);
    if (line_feed == -1) return job.ReadFailed();
    Bytes2CutOut = found ? line_feed : 0;
    // The work file is synced only when it grows past the offset its content
    // was taken from; below that the device need not be started on it.
    job.writer().set_write_behind_past(Bytes2CutOut + 1);
    if (Bytes2CutOut > 0 &&
        !job.writer().CopyFrom(job.log_fd(), Bytes2CutOut + 1, BytesTotal, scratch)) {
      return job.ReadFailed();
    }
    job.set_kept_from(Bytes2CutOut + 1);
  }
  const int64_t new_length = Bytes2CutOut > 0 ? BytesTotal - Bytes2CutOut : BytesTotal;
  SayFormatted("Länge des neuen LogFiles              : %lld Bytes.\n",
               static_cast<long long>(new_length));
  PrintBytePackRate(BytesTotal - new_length, BytesTotal);
  return job.Finish(Bytes2CutOut > 0);
}
