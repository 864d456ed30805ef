// What the tests of the replacement (replace_log_test.cc) and of the
// recovery that finishes it (finish_interrupted_cut_test.cc) share: a log
// and its work file on the in-memory Env, a replacement run on them, and
// the next run on what a run left.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "memory_env.h"
#include "platform/env.h"
#include "platform/unique_fd.h"
#include "rewrite/finish_interrupted_cut.h"
#include "rewrite/replace_log.h"
#include "textio/byte_range.h"

namespace replacement_test {

using rewrite::FinishInterruptedCut;
using rewrite::RecoveryOutcome;
using rewrite::RecoveryResult;
using rewrite::ReplaceLog;
using rewrite::ReplaceOutcome;
using rewrite::ReplaceRequest;
using rewrite::ReplaceResult;

using testenv::Call;
using testenv::MemoryEnv;
using testenv::View;

inline const std::string kDir = "/logs";
inline const std::string kLog = "/logs/app.log";
inline const std::string kWork = "/logs/$cuttemp.$$$";
inline const std::string kRecord = "/logs/$cuttemp.rec";
inline constexpr int64_t kBlock = 16;

// Lines of nine bytes: "line 01x\n" ...
inline std::string Lines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) {
    text += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "x\n";
  }
  return text;
}

// The log of ten lines (90 bytes, not a whole number of 16-byte blocks).
inline const std::string kOld = Lines(1, 10);

// The descriptor that an open gave; none (-1) where it failed, as every
// call does from a crash point on.
inline os::UniqueFd Opened(os::Env& env, const os::Result<int>& opened) {
  return os::UniqueFd(env, opened.ok() ? *opened : -1);
}

// Runs `body` with the log's directory on `env` open as the replacement
// wants it.
template <typename Body>
auto InDirectory(MemoryEnv& env, Body body) {
  os::UniqueFd directory = Opened(env, env.OpenAt(AT_FDCWD, kDir, O_PATH | O_DIRECTORY, 0));
  os::UniqueFd syncable = Opened(env, env.OpenAt(AT_FDCWD, kDir, O_RDONLY | O_DIRECTORY, 0));
  return body(directory.get(), syncable.get());
}

inline RecoveryResult Recover(MemoryEnv& env) {
  return InDirectory(env, [&env](int directory, int syncable) {
    return FinishInterruptedCut(env, directory, syncable, "$cuttemp.$$$");
  });
}

// How the trimmer hands over the new content: written into the work file,
// with the log ranges it came from told or not, or only listed as those
// ranges, the work file left empty.
enum class Content { kWritten, kWrittenSourcesUnknown, kListed };

// A log and its work file that keeps the last `keep` lines, in a MemoryEnv
// of 16-byte blocks; the work file as this run made it (not synced).
class Replacement {
 public:
  explicit Replacement(int keep = 4, Content content = Content::kWritten)
      : kept_from_(9 * (10 - keep)), content_(content) {
    env_.set_block_size(kBlock);
    env_.tree().AddDirectory(kDir);
    log_ino_ = env_.tree().AddFile(kLog, kOld);
    work_ino_ = env_.tree().AddFile(kWork, content == Content::kListed ? "" : New());
    env_.tree().Unsync(kWork);
    base_calls_ = env_.faults().calls();
  }

  MemoryEnv& env() { return env_; }
  std::string New() const { return kOld.substr(static_cast<size_t>(kept_from_)); }
  int calls() const { return env_.faults().calls() - base_calls_; }
  void CrashBefore(int n) { env_.faults().CrashBefore(base_calls_ + n); }
  const std::string& CallNumber(int n) const {
    return env_.faults().trace()[static_cast<size_t>(base_calls_ + n - 1)];
  }

  ReplaceResult Run() {
    const size_t open_before = env_.open_descriptors();
    ReplaceResult result = InDirectory(env_, [&](int directory, int syncable) {
      ReplaceRequest request;
      request.log_path = kLog;
      request.log_id = {1, log_ino_};
      request.directory = directory;
      request.syncable_directory = syncable;
      request.log_name = "app.log";
      request.work_name = "$cuttemp.$$$";
      request.work_id = {1, work_ino_};
      request.read_end = static_cast<int64_t>(kOld.size());
      if (content_ != Content::kWrittenSourcesUnknown) {
        request.sources =
            std::vector<textio::ByteRange>{{kept_from_, static_cast<int64_t>(kOld.size())}};
      }
      request.content_in_work_file = content_ != Content::kListed;
      return ReplaceLog(env_, request);
    });
    EXPECT_EQ(env_.open_descriptors(), open_before) << "a descriptor was left open";
    return result;
  }

  std::optional<std::string> Now(const std::string& path) const {
    return env_.Picture(View::kNow).File(path);
  }

 private:
  MemoryEnv env_;
  int64_t kept_from_;
  Content content_;
  testenv::Ino log_ino_ = 0;
  testenv::Ino work_ino_ = 0;
  int base_calls_ = 0;
};

// The next run on what `env` holds in `view`: a new Env on that picture
// (its files with the device number `device`, as after a restart that found
// the disks in another order), lines appended by a writer, and
// FinishInterruptedCut.
struct NextRun {
  MemoryEnv env;
  RecoveryResult result;
};

inline NextRun RecoverFrom(const testenv::Image& left, const std::string& appended = "",
                           dev_t device = 1) {
  NextRun next;
  next.env.set_block_size(kBlock);
  next.env.set_device(device);
  next.env.tree().Load(left);
  if (!appended.empty()) next.env.AppendByAnother(kLog, appended);
  next.result = Recover(next.env);
  return next;
}

// A replacement keeping `keep` lines, its new content handed over as
// `content`, on a file system that `arrange` sets up.
struct ReplacementSetup {
  const char* what;
  int keep;
  Content content;
  std::function<void(MemoryEnv&)> arrange;
};

}  // namespace replacement_test
