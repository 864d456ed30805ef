#include "trim/cut_by_bytes.h"

#include "driver/console.h"
#include "platform/file_system.h"
#include "textio/raw_text.h"
#include "trim/statistics.h"
#include "trim/trim_job.h"

namespace {

// Where the scan back from `offset` finds its line feed, and where the kept
// part then begins. found is false when there is no line feed at or before
// `offset`.
struct CutPoint {
  bool found = false;
  int64_t line_feed = 0;  // offset at which the line feed was read
  int64_t keep_from = 0;  // first byte of the kept part
};

// Reads the character at `offset` as a text stream delivers it: a CR that
// a LF follows reads as LF; the end of the text (a final Ctrl-Z included)
// reads as no character. Gives false on a read failure.
bool ScanBack(int fd, int64_t size, int64_t text_end, int64_t offset, textio::Scratch& scratch,
              CutPoint* cut) {
  if (offset < text_end) {
    char pair[2];
    int64_t want = offset + 1 < size ? 2 : 1;
    if (os::ReadAt(fd, pair, static_cast<size_t>(want), offset) != want) return false;
    if (pair[0] == '\n' || (pair[0] == '\r' && want == 2 && pair[1] == '\n')) {
      *cut = {true, offset, offset + (pair[0] == '\r' ? 2 : 1)};
      return true;
    }
  }
  int64_t lf = textio::LastLineFeedBefore(fd, offset, scratch);
  if (lf == -1) return false;
  if (lf >= 0) *cut = {true, lf, lf + 1};
  return true;
}

}  // namespace

int32_t CutItByBytes(std::string_view FileName, int32_t Bytes, RunMode mode) {
  TrimJob job(FileName, {.remove_after_open_failure = true, .final_deletion_is_fatal = false},
              mode);
  int32_t rc = job.Announce();
  if (rc == kDone) rc = job.OpenFiles();
  if (rc != kDone) return rc;

  const int64_t BytesTotal = job.log_size();
  SayFormatted("L\x84nge des alten LogFiles              : %lld Bytes.\n",
               static_cast<long long>(BytesTotal));
  int64_t Bytes2CutOut = BytesTotal - Bytes;
  if (Bytes2CutOut > 0) {
    textio::Scratch scratch;
    CutPoint cut;
    if (!ScanBack(job.log_fd(), BytesTotal, job.text_end(), Bytes2CutOut, scratch, &cut)) {
      return job.ReadFailed();
    }
    Bytes2CutOut = cut.found ? cut.line_feed : 0;
    if (Bytes2CutOut > 0 && !textio::CopyWithLineEnds(job.log_fd(), cut.keep_from, job.text_end(),
                                                      job.writer(), scratch)) {
      return job.ReadFailed();
    }
    job.set_kept_from(cut.keep_from);
  }
  const int64_t new_length = Bytes2CutOut > 0 ? BytesTotal - Bytes2CutOut : BytesTotal;
  SayFormatted("L\x84nge des neuen LogFiles              : %lld Bytes.\n",
               static_cast<long long>(new_length));
  PrintBytePackRate(BytesTotal - new_length, BytesTotal);
  return job.Finish(Bytes2CutOut > 0);
}
