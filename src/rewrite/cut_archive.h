// The archive of a trim: the file that the lines a trim cuts are appended
// to before the log is touched (archive_stream.h says how). It is opened
// by its path relative to the log's directory (or an absolute one), under
// the rules of the log (platform/open_log.h: no symbolic link of another
// user on the way, one name, a regular file), for appending; it may not be
// the log, the work file, the record, another log of the configuration
// (log_set.h), or an archive that logs of more than one directory of the
// configuration have (shared_archives.h). A new archive is made with the
// log's owner, group and mode, and synced with its directory.
//
// The engine's use of it (replace_log.h, finish_interrupted_cut.h): its
// origin and length go into the record before the append; the append is
// synced before the log is marked; a replacement that fails before the log
// is touched cuts it back to that length, and so does the next run that
// finds the log untouched. Every call goes through the Env it is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file_info.h"
#include "platform/unique_fd.h"
#include "rewrite/archive_stream.h"
#include "rewrite/cut_record.h"
#include "rewrite/log_set.h"
#include "rewrite/rewrite_failure.h"
#include "rewrite/shared_archives.h"
#include "textio/byte_range.h"

namespace rewrite {

// What the job asks for: where the cut lines go and which they are.
struct ArchiveRequest {
  std::string path;                    // relative to the log's directory, or absolute
  std::vector<textio::ByteRange> cut;  // the log's ranges that the trim cuts, in order
  // The logs of the whole configuration, which the archive may not be;
  // none: only the trim's own log is looked at.
  const LogSet* other_logs = nullptr;
  // The archives that logs of more than one directory of the
  // configuration have, which the archive may not be; none: not looked at.
  const SharedArchives* shared_archives = nullptr;
};

class CutArchive {
 public:
  explicit CutArchive(os::Env& env) : env_(env) {}

  // Opens the archive `request.path` relative to `directory` (the log's
  // directory); a missing one is made with the owner, group and mode of
  // `log` and made durable. `log`, `work`, the request's `other_logs` and
  // `shared_archives` (when given) are the files it may not be
  // (FailureCause::kArchiveNotAllowed, kArchiveIsOtherLog, kArchiveShared;
  // an archive made for this is removed again).
  RewriteStatus Open(int directory, const ArchiveRequest& request, const os::FileInfo& log,
                     const os::FileIdentity& work);
  // The note for the record: the path, the origin, the length now.
  const ArchiveNote& note() const { return note_; }

  // Appends the log's `cut` ranges and syncs the archive.
  RewriteStatus Append(int log, const std::vector<textio::ByteRange>& cut);
  int64_t appended() const { return appended_; }

  // Cuts the archive back to its length before the append, and syncs it.
  RewriteStatus CutBack();

 private:
  os::Env& env_;
  os::UniqueFd fd_;
  ArchiveNote note_;
  int64_t appended_ = 0;
};

// For the recovery: opens the archive that `note` names, relative to
// `directory`, and cuts it back to its length before the append. Success
// also when it is gone or is another file now (nothing of the trim's is in
// it), or is already no longer.
RewriteStatus CutBackArchive(os::Env& env, int directory, const ArchiveNote& note);

}  // namespace rewrite
