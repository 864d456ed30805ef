// The work file "$cuttemp.$$$" in the directory of a log: its name, its
// safe creation under a directory lock, and its removal.
//
// The directory is the one that holds the log file's own entry, as the log
// was opened (a log reached through a symbolic link has its work file beside
// the file, not beside the link), and it is used through a descriptor, never
// by its path again. A log has exactly one name, so every way to it locks
// the same directory.
//
// The work file is only ever a regular file that this run created: an
// existing entry of that name is removed first when it is a plain leftover
// (a regular file with no other links that is not the log itself and that
// its owner may write) and otherwise refused, so a planted symbolic link or
// hard link is never opened or written through, and a work file kept
// read-only (rewrite/record_file.h) is never removed. A work file that an
// unfinished replacement still needs is dealt with before
// (rewrite/finish_interrupted_cut.h), under the same lock. The directory is
// locked (flock, exclusive, without waiting) from before anything is
// removed or created until the work file is gone, so two runs never share
// a work file.
//
// Every call goes through the Env in use; each failure gives the errno of
// the call that failed.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_info.h"
#include "platform/status.h"
#include "platform/unique_fd.h"

inline constexpr std::string_view kWorkFileName = "$cuttemp.$$$";

// True when the last component of the path is the work file's name.
bool NamesWorkFile(std::string_view log_path);

class WorkFile {
 public:
  // `directory` refers to the log's directory and stays open while the
  // work file lives; `directory_path` is its path ("" for the current
  // directory), used only for the names this class gives.
  WorkFile(int directory, std::string directory_path, os::FileIdentity log_id)
      : directory_(directory), directory_path_(std::move(directory_path)), log_id_(log_id) {}

  // Locks the directory: EWOULDBLOCK when another run holds the lock, or
  // the errno of the open or lock that failed.
  os::Status Lock();
  // Creates the work file in the directory, locked first unless it is,
  // after removing a plain leftover of an earlier run. Fails with the
  // creation's EEXIST when an entry of the name is in the way and is no
  // plain leftover, or the errno of the removal, creation or examination
  // that failed.
  os::Status Create();

  // What Create() would find, looked at without locking, creating or
  // removing anything (for a dry run): true when it could create the work
  // file, false when an entry of the name is in the way, or the errno that
  // says the directory does not let this process create and remove files.
  // Another run's lock is not seen.
  os::Result<bool> CouldCreate() const;

  // Removal of a work file that may exist (the clean-up of failure paths):
  // success when none is left (or, without the lock, the file is not ours
  // to touch); the errno of the deletion that failed.
  os::Status RemoveIfExists();

  // Deletes the work file; the errno of the deletion that failed.
  os::Status Delete();

  bool locked() const { return lock_.valid(); }
  // The locked directory, opened so that it can be synced.
  int lock_fd() const { return lock_.get(); }
  int fd() const { return fd_.get(); }
  os::UniqueFd& descriptor() { return fd_; }
  int directory() const { return directory_; }
  // The work file's path, and the path of another entry of its directory,
  // for messages.
  std::string path() const;
  std::string PathOf(const std::string& name) const;
  const os::FileIdentity& identity() const { return id_; }

 private:
  // Whether the entry of the work file's name, as `info` describes it, is
  // the file this run created or a plain leftover that may go.
  bool IsRemovable(const os::FileInfo& info) const;
  // Removes the entry of the work file's name if it may go: true when it
  // went, false when it is in the way.
  os::Result<bool> RemoveLeftover();

  int directory_;
  std::string directory_path_;
  os::FileIdentity log_id_;
  os::UniqueFd lock_;
  os::UniqueFd fd_;
  os::FileIdentity id_;
  bool created_ = false;
};
