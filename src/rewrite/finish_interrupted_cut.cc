#include "rewrite/finish_interrupted_cut.h"

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/open_files.h"
#include "platform/unique_fd.h"
#include "rewrite/cut_archive.h"
#include "rewrite/marker_scan.h"
#include "rewrite/new_content.h"
#include "rewrite/own_appends.h"
#include "rewrite/record_file.h"
#include "rewrite/rewrite_steps.h"
#include "rewrite/target_log.h"
#include "textio/byte_range.h"
#include "textio/raw_text.h"

namespace rewrite {

namespace {

// Whether `fd` is the file that the record knows by `origin`: on the file
// system of the record's directory (by the device numbers both have now),
// and of that origin.
os::Result<bool> IsRecorded(os::Env& env, int directory, int fd, const os::FileOrigin& origin) {
  os::Result<os::FileInfo> where = env.Stat(directory);
  if (!where.ok()) return os::Failure{where.error()};
  os::Result<os::FileInfo> info = env.Stat(fd);
  if (!info.ok()) return os::Failure{info.error()};
  if (info->id.device != where->id.device) return false;
  os::Result<os::FileOrigin> now = env.Origin(fd);
  if (!now.ok()) return os::Failure{now.error()};
  return os::SameOrigin(origin, *now);
}

// Opens the record's log by its name into `log`: true when it is the file
// recorded, false when the name leads to no file, to a link, to no regular
// file, or to another file (one with a second name included).
os::Result<bool> OpenRecordedLog(os::Env& env, int directory, const CutRecord& record,
                                 TargetLog* log) {
  os::Result<os::UniqueFd> opened = os::OpenExistingNoFollow(env, directory, record.log_name);
  if (!opened.ok()) {
    const int error = opened.error();
    if (error == ENOENT || error == ELOOP || error == ENXIO) return false;
    return os::Failure{error};
  }
  log->fd = std::move(*opened);
  os::Result<os::FileInfo> info = env.Stat(log->fd.get());
  if (!info.ok()) return os::Failure{info.error()};
  if (info->links != 1) return false;
  os::Result<bool> recorded = IsRecorded(env, directory, log->fd.get(), record.log_origin);
  if (!recorded.ok() || !*recorded) return recorded;
  log->id = info->id;
  return true;
}

}  // namespace

RecoveryResult FinishInterruptedCut(os::Env& env, int directory, int syncable_directory,
                                    const std::string& work_name) {
  // Declared in this order, they are closed in the reverse one: the work
  // file, the append descriptor, the log, the record.
  RecordFile record(env, directory, syncable_directory);
  TargetLog log;
  OwnAppends own(env, directory, log, record);
  os::UniqueFd work;
  textio::Scratch scratch;

  RecoveryResult result;
  os::Result<bool> ours = record.Look();
  if (!ours.ok() || !*ours) {
    const bool none = !ours.ok() && ours.error() == ENOENT;
    result.outcome = none ? RecoveryOutcome::kNoRecord : RecoveryOutcome::kRefused;
    return result;
  }
  auto failed = [&](std::optional<RewriteFailure> failure) {
    result.outcome = RecoveryOutcome::kFailed;
    result.failure = failure;
    return result;
  };
  auto call_failed = [&](int error) {
    return failed(RewriteFailure{FailureCause::kSystemCall, FailurePlace::kLog, error});
  };
  os::Result<DecodedRecord> decoded = record.Read();
  if (!decoded.ok()) return call_failed(decoded.error());
  auto keep = [&](RecordProblem problem) {
    result.outcome = RecoveryOutcome::kKept;
    result.problem = problem;
    log.fd = os::UniqueFd();
    result.kept_name = record.Keep(work_name);
    return result;
  };
  if (decoded->problem == RecordProblem::kEmpty) {
    // Made, but nothing written into it: the log was never touched.
    static_cast<void>(record.Remove());
    static_cast<void>(env.Unlink(directory, work_name));
    result.outcome = RecoveryOutcome::kNothingLeft;
    return result;
  }
  if (decoded->problem != RecordProblem::kNone) return keep(decoded->problem);
  const CutRecord cut = record.record();  // as read; the steps may rewrite it
  result.log_name = cut.log_name;
  os::Result<bool> opened = OpenRecordedLog(env, directory, cut, &log);
  if (!opened.ok()) return call_failed(opened.error());
  if (!*opened) return keep(RecordProblem::kNone);  // gone, or another file now
  os::Status locked = env.TryLockExclusive(log.fd.get());
  if (!locked.ok()) return call_failed(locked.error());
  os::Result<std::vector<textio::ByteRange>> found = FindOwnAppends(env, log, cut);
  if (!found.ok()) return call_failed(found.error());
  if (found->empty()) {
    // Never touched, or finished and synced: nothing to do but, where the
    // log was never marked, cut the archive back to what it held before.
    if (cut.archive && !cut.archive->log_marked) {
      RewriteStatus cut_back = CutBackArchive(env, directory, *cut.archive);
      if (!cut_back.ok()) return failed(cut_back.failure());
    }
    static_cast<void>(record.Remove());
    static_cast<void>(env.Unlink(directory, work_name));
    result.outcome = RecoveryOutcome::kNothingLeft;
    return result;
  }
  own.Adopt(std::move(*found));
  os::Result<os::UniqueFd> existing = os::OpenExistingNoFollow(env, directory, work_name);
  if (existing.ok() && cut.source == ContentSource::kLogRanges) {
    // A file in the work file's place that is not the one recorded goes;
    // the new content is written into a file of the program's own.
    os::Result<bool> recorded = IsRecorded(env, directory, existing->get(), cut.work_origin);
    if (!recorded.ok()) return call_failed(recorded.error());
    if (!*recorded) {
      *existing = os::UniqueFd();
      os::Status removed = env.Unlink(directory, work_name);
      if (!removed.ok()) return call_failed(removed.error());
      existing = os::CreateExclusive(env, directory, work_name);
    }
  }
  if (cut.source == ContentSource::kWorkFile) {
    if (!existing.ok()) return keep(RecordProblem::kDamaged);
    work = std::move(*existing);
    os::Result<bool> recorded = IsRecorded(env, directory, work.get(), cut.work_origin);
    if (!recorded.ok()) return call_failed(recorded.error());
    os::Result<os::FileInfo> info = env.Stat(work.get());
    if (!info.ok()) return call_failed(info.error());
    if (!*recorded || info->size < cut.new_size) return keep(RecordProblem::kDamaged);
  } else {
    if (!existing.ok() && existing.error() == ENOENT) {
      existing = os::CreateExclusive(env, directory, work_name);
    }
    if (!existing.ok()) return call_failed(existing.error());
    work = std::move(*existing);
    // It is filled only if the lines appended since must go there too.
    os::Status emptied = env.Truncate(work.get(), 0);
    if (!emptied.ok()) return call_failed(emptied.error());
  }
  const bool in_work_file = cut.source == ContentSource::kWorkFile;
  NewContent content(env, log.fd.get(), work.get(), cut.new_size, in_work_file,
                     in_work_file ? std::nullopt : std::optional(cut.ranges));
  RewriteSteps steps(env, log, record, own, content, scratch);
  bool cut_made = false;
  RewriteStatus finished = steps.Finish(&cut_made);
  if (!finished.ok()) return failed(finished.failure());
  if (!cut_made) return failed(std::nullopt);  // writers never left the log alone long enough
  // The record goes first: a work file without one is a plain leftover.
  static_cast<void>(record.Remove());
  static_cast<void>(work.Close());
  static_cast<void>(env.Unlink(directory, work_name));
  result.outcome = RecoveryOutcome::kFinished;
  return result;
}

}  // namespace rewrite
