// OwnAppends: the program's own appends to a log under rewrite, each an
// append of [filler][marker][tail] (cut_marker.h) in one write, through a
// descriptor of its own in append mode, so that it lands at the end of the
// log whatever writers appended before it. It keeps where each one landed,
// so that the log's bytes beyond the record's `consumed` part into the
// lines of writers and the program's own appends (WriterPieces), and
// whether any reached the log: from then on the log is marked as under
// rewrite, and only the record can finish it.
//
// An append that is cut short is listed in the record (which is rewritten
// and synced), since its marker may not tell where it is; the append then
// fails (kAppendCutShort). The append descriptor is opened by the record's
// log name in `directory` at the first append and must lead to the log as
// opened (kLogReplaced otherwise). Every call goes through the Env in use;
// a failed call gives its errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "rewrite/record_file.h"
#include "rewrite/rewrite_failure.h"
#include "rewrite/target_log.h"
#include "textio/byte_range.h"

namespace rewrite {

class OwnAppends {
 public:
  // `log` is opened, and `record` holds the record in force, before the
  // first append; both outlive this object.
  OwnAppends(int directory, const TargetLog& log, RecordFile& record)
      : directory_(directory), log_(log), record_(record) {}

  // One append of `bytes`: `landed` is where its first byte went,
  // `written` how many of them were written.
  RewriteStatus Append(const std::string& bytes, int64_t* landed, size_t* written);
  // A marker alone at the end of the log, synced: the log is marked as
  // under rewrite before anything of it changes.
  RewriteStatus AppendMarker();

  // The log's bytes [from, to) less the program's own appends, in order.
  std::vector<textio::ByteRange> WriterPieces(int64_t from, int64_t to) const;

  // Takes the appends of a run before, as the recovery found them in the
  // log (marker_scan.h), in order.
  void Adopt(std::vector<textio::ByteRange> found) { own_ = std::move(found); }

  // Whether an append of this run reached the log.
  bool touched() const { return touched_; }

 private:
  RewriteStatus OpenAppend();

  int directory_;
  const TargetLog& log_;
  RecordFile& record_;
  os::UniqueFd append_;
  std::vector<textio::ByteRange> own_;  // the program's own appends beyond the record's `consumed`
  bool touched_ = false;
};

}  // namespace rewrite
