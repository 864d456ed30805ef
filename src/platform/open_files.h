// The ways the program opens files other than logs (logs: open_log.h), each
// an OpenAt of the Env in use with the checks that belong to it. Each gives
// the owned descriptor or the errno of the failure.
#pragma once

#include <string>

#include "platform/status.h"
#include "platform/unique_fd.h"

namespace os {

// An existing file, read-only, for sequential reading (a FIFO or a terminal
// is allowed). EISDIR for a directory, or when the file cannot be examined;
// ENOENT for a path with a NUL byte, which names no file.
Result<UniqueFd> OpenForReading(const std::string& path);

// A new regular file `name` in `directory` (mode 0600), for reading and
// writing. EEXIST when any entry of that name exists, symbolic links
// included: nothing is ever opened through an existing entry.
Result<UniqueFd> CreateExclusive(int directory, const std::string& name);

// The existing regular file `name` in `directory`, for reading and writing,
// without following a symbolic link in its place and without truncating
// it. ELOOP for a symbolic link, ENXIO for another kind of file.
Result<UniqueFd> OpenExistingNoFollow(int directory, const std::string& name);

// The entry `name` in `directory`, a symbolic link in its place not
// followed (ELOOP), opened for appending (O_APPEND, write-only); a FIFO in
// its place is not waited for. What it is, the caller checks.
Result<UniqueFd> OpenForAppend(int directory, const std::string& name);

// The directory that `directory` refers to, opened for reading so that it
// can be locked.
Result<UniqueFd> OpenDirectory(int directory);

}  // namespace os
