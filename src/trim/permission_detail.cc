#include "trim/permission_detail.h"

#include <optional>

#include "common/failure_cause.h"
#include "platform/env.h"

std::string FileDetailNamingOwner(std::string_view path, int error, std::string_view what,
                                  const std::function<os::Result<os::FileInfo>()>& examine) {
  if (!IsPermissionError(error)) return FileDetail(path, error);
  os::Env& env = os::CurrentEnv();
  const uid_t user = env.EffectiveUser();
  if (user == 0) return FileDetail(path, error);
  const os::Result<os::FileInfo> info = examine();
  if (!info.ok()) return FileDetail(path, error);
  const std::optional<std::string> name = env.UserName(info->owner);
  const std::string owner = name ? *name : std::to_string(info->owner);
  return std::string(path) + ": " +
         PermissionCause(what, owner, info->owner == user, info->permissions);
}
