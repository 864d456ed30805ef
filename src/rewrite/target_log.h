// TargetLog: the log that a rewrite changes, as the replacement or the
// recovery opened it: a descriptor for reading and writing at offsets, and
// the device and inode that the file has in this run (an append descriptor
// opened later must lead to the same file). The descriptor is closed when
// the object goes, through the Env that opened it.
#pragma once

#include <cstdint>

#include "platform/env.h"
#include "platform/file_info.h"
#include "platform/status.h"
#include "platform/unique_fd.h"

namespace rewrite {

struct TargetLog {
  os::UniqueFd fd;
  os::FileIdentity id;

  // The log's size now (fstat through the Env it is given); the errno of the
  // call when it fails.
  os::Result<int64_t> Size(os::Env& env) const;
};

}  // namespace rewrite
