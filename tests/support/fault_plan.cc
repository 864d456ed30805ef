/*
 * Decides what a simulated system call meets: a crash, an injected error, a shortened transfer, or
 * nothing. Set-up calls queue faults and events; Enter then counts and traces each call it is
 * given, checks the crash point, runs matching events and lastly consults the faults. The lists
 * are walked in the order they were filled, and each entry keeps its own counters, so entries
 * queued for the same call are independent until an error ends the walk.
 */
#include "fault_plan.h"

#include <cerrno>

namespace testenv {

std::string_view NameOf(Call call) {
  switch (call) {
    case Call::kOpen:
      return "open";
    case Call::kClose:
      return "close";
    case Call::kStat:
      return "fstat";
    case Call::kOrigin:
      return "statx";
    case Call::kStatAt:
      return "fstatat";
    case Call::kReadLink:
      return "readlink";
    case Call::kListDirectory:
      return "getdents";
    case Call::kGlob:
      return "glob";
    case Call::kRename:
      return "renameat2";
    case Call::kUnlink:
      return "unlink";
    case Call::kMayCreate:
      return "faccessat";
    case Call::kRead:
      return "read";
    case Call::kReadAt:
      return "pread";
    case Call::kWrite:
      return "write";
    case Call::kWriteAt:
      return "pwrite";
    case Call::kCopyRange:
      return "copy_file_range";
    case Call::kPosition:
      return "lseek";
    case Call::kSyncData:
      return "fdatasync";
    case Call::kSync:
      return "fsync";
    case Call::kStartWriteBack:
      return "sync_file_range";
    case Call::kReserve:
      return "fallocate(reserve)";
    case Call::kCollapse:
      return "fallocate(collapse)";
    case Call::kTruncate:
      return "ftruncate";
    case Call::kSetMode:
      return "fchmod";
    case Call::kSetOwner:
      return "fchown";
    case Call::kLock:
      return "flock";
    case Call::kDuplicate:
      return "fcntl(dup)";
    case Call::kSetBlocking:
      return "fcntl(blocking)";
    case Call::kKeepAccessTime:
      return "fcntl(noatime)";
    case Call::kFilesOpenByOthers:
      return "/proc/*/fd";
    case Call::kWritersWithoutAppend:
      return "/proc/*/fdinfo";
  }
  return "?";
}

bool CallSelector::Matches(Call made, const std::string& made_path) const {
  if (made != call) return false;
  if (path.empty() || path == made_path) return true;
  if (path.find('/') != std::string::npos) return false;
  // For made_path "/logs/app.log" the last slash is at 5, so "app.log" from 6 on is what gets
  // compared.
  size_t slash = made_path.rfind('/');
  return made_path.substr(slash == std::string::npos ? 0 : slash + 1) == path;
}

void FaultPlan::Fail(Call call, std::string path, int error, int skip, int times) {
  faults_.push_back({{call, std::move(path)}, error, 0, skip, times});
}

void FaultPlan::Limit(Call call, std::string path, size_t limit, int skip, int times) {
  faults_.push_back({{call, std::move(path)}, 0, limit, skip, times});
}

void FaultPlan::Before(Call call, std::string path, std::function<void()> action, int skip,
                       int times) {
  events_.push_back({{call, std::move(path)}, std::move(action), skip, times});
}

Verdict FaultPlan::Enter(Call call, const std::string& path) {
  Verdict verdict;
  // Counting comes before the comparison, so 1 means the first call and the initial 0 matches
  // none.
  ++calls_;
  trace_.push_back(std::string(NameOf(call)) + " " + path);
  if (!crashed_ && calls_ == crash_at_) {
    crashed_ = true;
    verdict.crashed_now = true;
  }
  if (crashed_) {
    verdict.error = EIO;  // the machine is gone: nothing more happens
    return verdict;
  }
  for (Event& event : events_) {
    if (!event.selector.Matches(call, path)) continue;
    // The counter moves on every matching call until a crash, so with skip 2 the first two see 0
    // and 1 and pass, and the third acts.
    if (event.seen++ < event.skip) continue;
    if (event.times >= 0 && event.done >= event.times) continue;
    ++event.done;
    event.action();
  }
  for (Fault& fault : faults_) {
    if (!fault.selector.Matches(call, path)) continue;
    if (fault.seen++ < fault.skip) continue;
    if (fault.times >= 0 && fault.done >= fault.times) continue;
    ++fault.done;
    ++injected_;
    // An error ends the walk, so later faults do not count this call as seen. A limit lets it go
    // on: a later match may replace the limit or add an error.
    if (fault.error != 0) {
      verdict.error = fault.error;
      return verdict;
    }
    verdict.limit = fault.limit;
  }
  return verdict;
}

}  // namespace testenv
