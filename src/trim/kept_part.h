// KeptPart: where a trimmer puts what it keeps of a log, in order: ranges of
// the log, by their offsets. The job owns it and hands it to the trimmer
// (trim_job.h). Memory does not grow with the log: up to
// textio::BufferedWriter::kMaxCopiedRanges ranges are only listed, so that
// the rewrite's plan (rewrite/rewrite_plan.h) can take them from the log
// itself; past that they are written into the work file as they come. In a
// dry run there is no work file, and the ranges are only counted.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "textio/buffered_writer.h"
#include "textio/byte_range.h"
#include "textio/raw_text.h"

namespace trim {

class KeptPart {
 public:
  // `log` is the log as it is read; `work` the work file's descriptor
  // (textio::BufferedWriter::kNoFile in a dry run); both are read and
  // written through `env`.
  KeptPart(os::Env& env, int log, int work);
  KeptPart(const KeptPart&) = delete;
  KeptPart& operator=(const KeptPart&) = delete;

  // Keeps the log's bytes [begin, end) after what was kept before. The
  // errno of a read of the log that failed (ENODATA when it ends before
  // `end`); a failed write into the work file shows in Flush().
  os::Status Keep(int64_t begin, int64_t end, textio::Scratch& scratch);

  // Nothing the trimmer keeps lies before `offset`: the work file is
  // started on its device only once it grows past that (see
  // textio::BufferedWriter::set_write_behind_past).
  void KeepsFrom(int64_t offset) { out_.set_write_behind_past(offset); }

  // Writes what is buffered into the work file. True when every byte so
  // far reached it; else error() is the errno of the first failure.
  bool Flush() { return out_.Flush(); }
  int error() const { return out_.error(); }

  // How many bytes were kept so far.
  int64_t kept_bytes() const { return kept_bytes_; }

  // The kept ranges of the log, in order, adjacent ones joined; nullopt
  // when there were too many to list.
  std::optional<std::vector<textio::ByteRange>> ranges() const;
  // What is cut of a log of `size` bytes: the ranges between and after
  // those kept, in order (listed whatever their number, 16 bytes each).
  std::vector<textio::ByteRange> CutRanges(int64_t size) const;
  // True when the work file holds all that was kept; false while the
  // ranges are only listed.
  bool in_work_file() const { return out_.file_holds_output(); }

 private:
  int log_;
  textio::BufferedWriter out_;
  int64_t kept_bytes_ = 0;
  std::vector<textio::ByteRange> cut_;  // the gaps between kept ranges so far
  int64_t next_ = 0;                    // the end of the last kept range
};

}  // namespace trim
