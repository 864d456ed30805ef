// The logs that the log path of an entry names.
//
//   - A path that names an existing file as it is written is that file,
//     also when '*', '?' or '[' stand in it.
//   - Otherwise a path with one of them is a pattern (glob(3), without
//     braces and "~"): it names every path that it matches, in byte order
//     (FindLogs). A match is carried out only when it leads to a plain
//     file, through symbolic links too, and is none of the program's own
//     files beside a log (IsLogMatch); the rules for links and hard links
//     are those of a log named directly, applied when the log is opened.
//   - Any other path is the log as written, whether it exists or not.
//
// The path is taken without the white space at its end, as a log is
// opened. Every call goes through `env`; nothing here opens a log.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace driver {

// What the file that `path` (relative to the directory `base`, or absolute)
// leads to is (symbolic links followed), looked at through a descriptor
// that cannot read it; the errno of the call that failed (ENOENT also for
// an empty path and one with a NUL byte).
os::Result<os::FileInfo> LookAt(os::Env& env, const std::string& path, int base = AT_FDCWD);

// Whether `path` holds a character that makes it a pattern.
bool HasWildcard(std::string_view path);

// Whether the last name of `path` is one of the program's own files that
// lie beside logs: the work file, the record of a trim under way, and the
// kept records and work files ("<name>.kept", "<name>.kept.<n>").
bool IsOwnFile(std::string_view path);

// Whether `path` leads to an existing file (symbolic links followed): false
// only where the system says that there is none (ENOENT), or for a path
// with a NUL byte.
bool Exists(os::Env& env, const std::string& path);

struct LogPaths {
  enum class Kind : uint8_t {
    kAsWritten,  // the log is the path as written
    kMatches,    // the pattern's matches, in byte order (maybe none)
    kFailed,     // the pattern could not be matched: `error` says why
  };
  Kind kind = Kind::kAsWritten;
  std::vector<std::string> matches;
  int error = 0;
};

// The logs that the entry's log path `written` names.
LogPaths FindLogs(os::Env& env, std::string_view written);

// Whether the match `path` is carried out: it leads to a plain file and
// is not one of the program's own files.
bool IsLogMatch(os::Env& env, const std::string& path);

}  // namespace driver
