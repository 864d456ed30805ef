// FaultPlan: what MemoryEnv does to the calls made through it besides
// carrying them out. Every call that touches the file system is counted
// (the clock and the user id are not) and traced as "<call> <path>"; then
//   - a crash point: before the n-th call the tree's pictures are taken (as
//     a killed process and as a power loss would leave it) and this call and
//     every later one fail with EIO;
//   - events: actions run before a chosen call (another process appending
//     to the log, say);
//   - faults: a chosen call fails with a chosen errno, or moves fewer bytes,
//     the n-th time and as often as asked.
// A call is chosen by its kind and a path: "" for any file, a path with a
// '/' for exactly that file, a name without one for any file of that name.
// The path of a call on a descriptor is the path the descriptor was opened
// by; of a call on a name, the name's path.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testenv {

enum class Call {
  kOpen,
  kClose,
  kDuplicate,
  kStat,
  kOrigin,
  kStatAt,
  kReadLink,
  kListDirectory,
  kGlob,
  kRename,
  kUnlink,
  kMayCreate,
  kRead,
  kReadAt,
  kWrite,
  kWriteAt,
  kCopyRange,
  kPosition,
  kSyncData,
  kSync,
  kStartWriteBack,
  kReserve,
  kCollapse,
  kTruncate,
  kSetMode,
  kSetOwner,
  kLock,
  kSetBlocking,
  kKeepAccessTime,
  kFilesOpenByOthers,     // the look at other processes' open files, path "/proc"
  kWritersWithoutAppend,  // their flags, for one file, path "/proc"
};

// The system call's name: "open", "pwrite", "fallocate(collapse)", ...
std::string_view NameOf(Call call);

// Which calls a fault or an event is for.
struct CallSelector {
  Call call;
  std::string path;  // "", a path, or a name
  bool Matches(Call made, const std::string& made_path) const;
};

// What to do to the calls it selects: let `skip` of them pass, then act on
// the next `times` (-1: all the rest).
struct Fault {
  CallSelector selector;
  int error = 0;  // the errno; 0: the call succeeds but moves at most `limit` bytes
  size_t limit = 0;
  int skip = 0;
  int times = 1;
  int seen = 0;
  int done = 0;
};

// What the plan says about one call.
struct Verdict {
  int error = 0;                // fail with this errno (0: carry it out)
  std::optional<size_t> limit;  // move at most this many bytes
  bool crashed_now = false;     // the crash point is this call
};

class FaultPlan {
 public:
  // ---- Setting it up ----
  // The call fails with `error`, after `skip` such calls passed, `times`
  // times (-1: always).
  void Fail(Call call, std::string path, int error, int skip = 0, int times = 1);
  // The call moves at most `limit` bytes (a short read, write or copy).
  void Limit(Call call, std::string path, size_t limit, int skip = 0, int times = 1);
  // `action` runs before the call, after `skip` such calls passed, `times`
  // times (-1: before every one).
  void Before(Call call, std::string path, std::function<void()> action, int skip = 0,
              int times = 1);
  // The crash point: before the `n`-th call (1 for the first).
  void CrashBefore(int n) { crash_at_ = n; }

  // ---- What happened ----
  int calls() const { return calls_; }
  const std::vector<std::string>& trace() const { return trace_; }
  bool crashed() const { return crashed_; }
  // How many faults were injected so far.
  int injected() const { return injected_; }

  // Counts the call and gives what to do about it; runs its events.
  Verdict Enter(Call call, const std::string& path);

 private:
  struct Event {
    CallSelector selector;
    std::function<void()> action;
    int skip = 0;
    int times = 1;
    int seen = 0;
    int done = 0;
  };

  std::vector<Fault> faults_;
  std::vector<Event> events_;
  std::vector<std::string> trace_;
  int calls_ = 0;
  int crash_at_ = 0;
  bool crashed_ = false;
  int injected_ = 0;
};

}  // namespace testenv
