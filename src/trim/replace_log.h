// Replacing a log by the content of its work file, in place.
//
// The new content is written into the existing log file from offset 0, so
// the log keeps its inode, owner and mode and a daemon that holds it open
// goes on writing into it; the new content is synced, then the old rest is
// removed. Along the way:
//  - the log is opened for writing by its path again, under the same rules
//    as for reading (OpenLog), and must be the file that was read (device
//    and inode), or nothing is written;
//  - lines that a writer appended to the log after it was read are copied
//    unchanged to the end of the new content, again and again until a look
//    finds nothing new;
//  - the new content is never longer than the log, so the program writes
//    only below the log's end, never where a writer's appends can land;
//  - the disk space the new content needs is reserved before the first
//    byte of the log is overwritten;
//  - the old bytes behind the new content are removed by collapsing them
//    out of the file (ext4, XFS), a step that appends cannot enter; where
//    the file system cannot do that, the log is cut to its new length, and
//    an append that comes between the last look at the log and that cut
//    is lost.
// The caller holds back termination signals while this runs. Every call
// goes through the Env in use.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_info.h"

struct ReplaceRequest {
  std::string log_path;
  os::FileIdentity log_id;   // the log as it was read
  int work_directory = -1;   // the directory that holds the work file
  std::string work_name;     // the work file's name in it
  os::FileIdentity work_id;  // the work file as it was created
  int64_t read_end = 0;      // the log's bytes before this offset were read
  // The lowest log offset whose bytes the new content was made from. Until
  // the overwrite reaches it, those bytes are still in the log, so the work
  // file is synced only before the overwrite goes further.
  int64_t kept_from = 0;
};

enum class ReplaceOutcome {
  kReplaced,   // the log holds the new content (synced before the cut)
  kUnchanged,  // failed before the first byte of the log was overwritten
  kDamaged,    // failed after the log was partly overwritten; the work
               // file holds the whole new content and must be kept
};

struct ReplaceResult {
  ReplaceOutcome outcome = ReplaceOutcome::kReplaced;
  // For kUnchanged and kDamaged: the errno of the cause (ESTALE: the path
  // leads to another file than the one read, or the work file is another;
  // ENODATA: the log was cut short by someone else meanwhile).
  int error = 0;
};

ReplaceResult ReplaceLog(const ReplaceRequest& request);
