// The two steps of the POSIX Env's look at other processes' open files
// (env.h, open_writers.h), over /proc. The root of the process tree is a
// parameter, so that tests can lay out one of their own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/open_writers.h"
#include "platform/posix_env.h"
#include "platform/status.h"

namespace os {

// For each directory under `proc_root` named by a process id other than
// `self`: each entry of its fd/ whose link leads to a regular file (stat(2)
// of the link, followed), by the file's device and inode. A process or
// descriptor that vanishes or cannot be read meanwhile is skipped. Fails
// only when `proc_root` cannot be opened or listed (`env` lists it). The
// processes are shared among as many threads as there are processors (at
// most four), all of them ended when it returns; the order of a file's
// descriptors is not defined.
Result<DescriptorsByFile> ScanOpenFiles(PosixEnv& env, const std::string& proc_root, pid_t self);

// Of `descriptors`, the processes whose descriptor under `proc_root` still
// leads to `file` and whose fdinfo "flags:" line says it writes at a
// position of its own; each once, by ascending id, with its comm ("?" where
// it cannot be read). What vanished or cannot be read is skipped.
std::vector<ProcessName> ReadWritersWithoutAppend(const std::string& proc_root,
                                                  const FileIdentity& file,
                                                  const std::vector<OtherDescriptor>& descriptors);

}  // namespace os
