// OpenLog: opens a log as a program running as root may, so that a user
// who can change the log's directory, or any directory on its path, cannot
// lead the program to a file that this user could not change himself.
//
// The path is resolved one name at a time with descriptor-relative calls
// (openat with O_PATH and O_NOFOLLOW, readlinkat), never by path text, so
// what is checked is what is opened. Rules:
//  - a symbolic link, as the log's own name or anywhere on the way to it,
//    is followed only when it is owned by root, by the user running the
//    program (effective user id) or by the owner of the log file it finally
//    leads to (for a link to a directory, too, that is the log's owner);
//  - the log must be a regular file with exactly one name (one hard link);
//  - at most 40 symbolic links are followed (then ELOOP).
// The file is opened with O_NOFOLLOW relative to the directory that holds
// its entry, without blocking (a FIFO never stalls the open; it is refused
// afterwards), and is left in blocking mode.
#pragma once

#include <string>

#include "platform/status.h"
#include "platform/unique_fd.h"

namespace os {

class Env;

enum class LogAccess {
  kRead,    // read-only
  kUpdate,  // reading and writing, no truncation
  kAppend,  // write-only, every write at the end
};

// Which rule refused a log, apart from the errno that says so.
enum class LogRefusal {
  kNone,          // no rule: a call failed, and the errno is that call's
  kForeignLink,   // a symbolic link on the way has an owner that is not allowed
  kManyNames,     // the file has more than one name
  kTooManyLinks,  // more symbolic links than are followed
};

// Where the log's entry is: the directory that holds it, and its name.
struct LogLocation {
  UniqueFd directory;          // an O_PATH descriptor of that directory
  std::string directory_path;  // its path as resolved, "" for the current directory
  std::string name;            // the log's name in it
};

// Opens the log at `path` for `access`, through `env` (which the descriptors
// given close through). On success
// `location` (when given) says where the file's entry is. On failure
// `refusal` (when given) says which rule refused the log (kNone when none
// did: an EPERM, say, of the kernel's own), and the errno:
//   EPERM   a symbolic link on the way has an owner that is not allowed
//   EMLINK  the file has more than one name
//   EISDIR  the path leads to a directory
//   ENXIO   the path leads to another file that is not a regular one
//   ELOOP   too many symbolic links
//   ENOENT  also for an empty path and a path with a NUL byte
//   or the errno of the call that failed (ENOENT, ENOTDIR, EACCES, ...).
Result<UniqueFd> OpenLog(Env& env, const std::string& path, LogAccess access, LogLocation* location,
                         LogRefusal* refusal = nullptr);

// A file that a log's trim appends to (an archive), under the same rules,
// opened for appending through `env`: `path` is relative to the directory
// `base` (an absolute one starts at the root). With `create`, where its
// last name does not exist, a new regular file (mode 0600, owned by this
// process) is made there with O_CREAT|O_EXCL|O_NOFOLLOW, and `created`
// (when given) says so; the caller makes it durable and gives it its owner
// and mode. Fails as OpenLog.
Result<UniqueFd> OpenAppendAt(Env& env, int base, const std::string& path, bool create,
                              LogLocation* location, LogRefusal* refusal, bool* created);

}  // namespace os
