// The detail line of a failure on a file that names the real cause where
// the run lacks a permission: whose file it is and who would have the
// right (common/failure_cause.h, PermissionCause). A run as root gets the
// plain cause: what root may not do, no other user may either. Asks the
// Env in use for the run's user and the owner's name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/file_info.h"
#include "platform/status.h"

// "<path>: <cause>" for the failure `error` on `what` ("das LogFile",
// ...). For a permission that the run lacks, where `examine` (called only
// then) describes the file, the cause names its owner (by name, or by user
// id where the user database has none); else it is CauseOf(error).
std::string FileDetailNamingOwner(std::string_view path, int error, std::string_view what,
                                  const std::function<os::Result<os::FileInfo>()>& examine);
