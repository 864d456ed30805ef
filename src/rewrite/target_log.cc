/*
 * Asks for the size anew on each call, so appends made meanwhile show.
 */
#include "rewrite/target_log.h"

#include "platform/env.h"

namespace rewrite {

os::Result<int64_t> TargetLog::Size(os::Env& env) const {
  os::Result<os::FileInfo> info = env.Stat(fd.get());
  if (!info.ok()) return os::Failure{info.error()};
  return info->size;
}

}  // namespace rewrite
