// The record file "$cuttemp.rec" in a log's directory (see cut_record.h):
// made new and synced before the first byte of a log is overwritten,
// rewritten slot by slot, read back by a later run, and removed or kept.
// While a rewrite goes on, the file is where its record is in force: the
// record last written, or read whole, is the one the rewrite follows, and a
// change of it counts once it is written.
//
// Only a record file that this program made is ever read or removed: a
// regular file with one name, owned by the user running the program, that
// its owner may write. Anything else of that name is left alone (ENXIO).
// The caller holds the directory's lock. Every call goes through the Env in
// use and fails with the errno of the call that failed.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/status.h"
#include "platform/unique_fd.h"
#include "rewrite/cut_record.h"

namespace rewrite {

class RecordFile {
 public:
  // `directory` refers to the log's directory (O_PATH will do);
  // `syncable` is a descriptor of it that fsync accepts; `name` is the
  // record's name in it (a kept record's, to read one).
  RecordFile(int directory, int syncable, std::string name = std::string(kRecordName))
      : directory_(directory), syncable_(syncable), name_(std::move(name)) {}

  // Makes the file (EEXIST when an entry of the name exists), writes
  // `record` into it and makes both durable: the file synced, and the
  // directory, so that its name (and the work file's) survive a power cut.
  os::Status Create(const CutRecord& record);
  // Writes `record` into the slot not in use and syncs the file.
  os::Status Rewrite(const CutRecord& record);
  // The record in force: the last one that Create or Rewrite wrote, or
  // that Read read whole.
  const CutRecord& record() const { return record_; }

  // Whether the entry of the record's name, which must exist (ENOENT:
  // none), is one that this program made (false: something else).
  os::Result<bool> Look() const;
  // Opens the existing file and reads what it holds; a record that reads
  // whole is in force from then on.
  os::Result<DecodedRecord> Read();

  // Removes the file.
  os::Status Remove();
  // Keeps the file, and the work file `work_name` when it exists, under
  // names that no run removes ("<name>.kept", "<name>.kept.1", ...); a work
  // file that cannot be renamed is made read-only, which no run removes
  // either. Gives the record's new name; empty when it could not be renamed.
  std::string Keep(const std::string& work_name);

 private:
  os::Status WriteSlot(const CutRecord& record);

  int directory_;
  int syncable_;
  std::string name_;
  os::UniqueFd fd_;
  int slot_ = 0;  // the slot the next write goes to
  CutRecord record_;
};

// The permission bits of a work file that could not be kept under a name
// of its own (RecordFile::Keep), or that an earlier version kept under its
// own name: read-only for its owner. No run removes a work file that its
// owner may not write (a work file is made with mode 0600).
inline constexpr mode_t kKeptWorkFileMode = 0400;

// The names a file `name` is kept under: "<name>.kept" for n = 0,
// "<name>.kept.<n>" for n from 1 to kKeptNames - 1.
inline constexpr int kKeptNames = 100;
std::string KeptName(const std::string& name, int n);

// The first free name of KeptName(name, n) in `directory` that `name`
// could be renamed to; gives the new name, empty when none.
std::string RenameToKept(int directory, const std::string& name);

}  // namespace rewrite
