// Replacing a log by its new content, in place, so that a run cut short at
// any instant (a kill, a power cut) is finished by the next
// (finish_interrupted_cut.h).
//
// The new content is what the trimmer kept: in the work file, or only
// listed as ranges of the log. It is written into the existing log file
// from offset 0, so the log keeps its inode, owner and mode and a daemon
// that holds it open goes on writing into it. The order of the steps:
//  1. the log is opened for writing by its path again, under the same rules
//     as for reading (OpenLog), and must be the file that was read;
//     what writers appended since it was read is added to the new content
//     (new_content.h); the disk space the new content needs is reserved;
//  2. the plan (rewrite_plan.h) says how the old rest goes and where the
//     new content comes from: the log's own bytes that steps 3 to 5 leave
//     alone, or the work file, which is then written, if it was not, and
//     synced; where the cut lines are kept, the archive is opened or made
//     (cut_archive.h); the record file (record_file.h) is made and synced,
//     and the directory with it, with the archive's length in it; the cut
//     lines are appended to the archive and synced (a failure cuts the
//     archive back, and the log stays as it was);
//  3. an append of the program's own, with a marker line (cut_marker.h,
//     own_appends.h), is synced to the log: from here on the log holds a
//     mark that the rewrite is under way, which the rewrite itself removes;
//  4. the new content is written over the start of the log and synced;
//  5. the old rest goes in one step that appends cannot enter: collapsed
//     out of the file (ext4, XFS), or, where the file system cannot
//     collapse, the lines appended since the record are moved down behind
//     the new content and the log is cut to length (an append that comes
//     between the last look and the cut is lost); the result is synced,
//     then the record removed.
// Steps 3 to 5 are those of rewrite_steps.h. Lines appended at any time
// stay, once each. The caller holds the directory's lock and holds back
// termination signals. Every call goes through the Env it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file_info.h"
#include "rewrite/cut_archive.h"
#include "rewrite/rewrite_failure.h"
#include "textio/byte_range.h"

namespace rewrite {

struct ReplaceRequest {
  std::string log_path;
  os::FileIdentity log_id;      // the log as it was read
  int directory = -1;           // the log's directory: its entry, the work file, the record
  int syncable_directory = -1;  // the same directory, opened so that it can be synced
  std::string log_name;         // the log's name in it
  std::string work_name;        // the work file's name in it
  os::FileIdentity work_id;     // the work file as it was created
  int64_t read_end = 0;         // the log's bytes before this offset were read
  // The log ranges whose bytes, in order, are the new content; nullopt
  // when it holds other bytes too.
  std::optional<std::vector<textio::ByteRange>> sources;
  // False: the work file is empty and `sources` alone give the new
  // content, which is written into the work file only where the plan
  // says it must be.
  bool content_in_work_file = true;
  // Where the lines the trim cuts are kept; none: they go.
  std::optional<ArchiveRequest> archive;
};

enum class ReplaceOutcome {
  kReplaced,   // the log holds the new content, for good
  kUnchanged,  // failed before the log was touched; no record is left
  kPending,    // failed, or the cut could not be made, after the log was
               // touched: the record and the work file stay, and the next
               // run that meets them finishes the replacement
};

struct ReplaceResult {
  ReplaceOutcome outcome = ReplaceOutcome::kReplaced;
  // Why it failed: for kUnchanged always; for kPending none when the cut
  // could not be made because writers never left the log alone long
  // enough.
  std::optional<RewriteFailure> failure;
  // The bytes appended to the archive; they stay there unless the outcome
  // is kUnchanged.
  int64_t archived_bytes = 0;
};

ReplaceResult ReplaceLog(os::Env& env, const ReplaceRequest& request);

}  // namespace rewrite
