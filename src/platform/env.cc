/*
 * Gives out the Env installed by the latest ScopedEnv, else one shared PosixEnv; nested scopes
 * must end in reverse order.
 */
#include "platform/env.h"

#include "platform/posix_env.h"

namespace os {
namespace {

Env* installed = nullptr;

}  // namespace

Env& CurrentEnv() {
  if (installed != nullptr) return *installed;
  static PosixEnv posix;
  return posix;
}

ScopedEnv::ScopedEnv(Env& env) : previous_(installed) {
  installed = &env;
}

ScopedEnv::~ScopedEnv() {
  installed = previous_;
}

}  // namespace os
