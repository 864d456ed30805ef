// A directory of configuration files, read as one configuration: every
// plain file in it, in byte order of the names, except the names that
// packaging tools and editors leave behind. Which names count is decided
// here; whether an entry is a plain file, when it is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace driver {

// Whether `name` is read as a configuration file: not when it begins with
// '.' or ends with '~', ".dpkg-old", ".dpkg-new", ".dpkg-dist",
// ".dpkg-tmp", ".rpmnew", ".rpmsave", ".ucf-old", ".ucf-new" or
// ".ucf-dist".
bool IsConfigFileName(std::string_view name);

// The names in `directory` that IsConfigFileName takes, in byte order;
// the errno of the listing that failed.
os::Result<std::vector<std::string>> ConfigFileNames(os::Env& env, int directory);

}  // namespace driver
