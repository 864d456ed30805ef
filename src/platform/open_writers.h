// The processes that write a file at a position of their own: they hold it
// open for writing without O_APPEND (a shell's `>` redirect, a program that
// opens its log with O_WRONLY or O_RDWR alone). Such a process goes on
// writing at its old file offset after a log is shortened, so the log grows
// back to its old length with NUL bytes in front of the new lines.
//
// The Env finds them in two steps (env.h): FilesOpenByOthers, once, lists
// the regular files that other processes hold open, by device and inode,
// with the descriptors that lead to each; WritersWithoutAppend then looks,
// for one file, which of its descriptors write without O_APPEND. Only the
// first step goes through every process; the second reads a few entries.
// This header holds what the two give and the reading of the kernel's
// words for an open file.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_info.h"

namespace os {

// A process: its id and its command name (/proc/PID/comm, at most 15
// bytes, as the kernel keeps it).
struct ProcessName {
  pid_t pid = 0;
  std::string command;
  bool operator==(const ProcessName&) const = default;
};

// A descriptor of another process.
struct OtherDescriptor {
  pid_t pid = 0;
  int fd = 0;
  bool operator==(const OtherDescriptor&) const = default;
};

struct IdentityOrder {
  bool operator()(const FileIdentity& a, const FileIdentity& b) const {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
  }
};

// For each regular file by device and inode: the descriptors of other
// processes that lead to it.
using DescriptorsByFile = std::map<FileIdentity, std::vector<OtherDescriptor>, IdentityOrder>;

// Adds `process` to `writers`, kept by ascending process id, unless it is
// there already.
void AddWriter(std::vector<ProcessName>& writers, const ProcessName& process);

// The open flags on the "flags:" line of the text of /proc/PID/fdinfo/FD,
// an octal number ("flags:\t0100001"); nullopt when the text has no such
// line or its number is not octal or does not fit.
std::optional<int> FlagsOfFdInfo(std::string_view text);

// Whether a descriptor opened with `flags` writes at a position of its own:
// open for writing (O_WRONLY or O_RDWR), without O_APPEND.
bool WritesAtOwnPosition(int flags);

}  // namespace os
