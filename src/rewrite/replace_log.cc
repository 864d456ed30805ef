#include "rewrite/replace_log.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/env.h"
#include "platform/open_files.h"
#include "platform/open_log.h"
#include "platform/unique_fd.h"
#include "rewrite/cut_record.h"
#include "rewrite/new_content.h"
#include "rewrite/own_appends.h"
#include "rewrite/record_file.h"
#include "rewrite/rewrite_plan.h"
#include "rewrite/rewrite_steps.h"
#include "rewrite/target_log.h"
#include "textio/raw_text.h"

namespace rewrite {

namespace {

// The record of a rewrite as `plan` has it, of a new content of `new_size`
// bytes that takes the log's bytes up to `consumed` into account, with the
// origins of the log and the work file and a fresh nonce.
os::Result<CutRecord> NewRecord(os::Env& env, const std::string& log_name, int log, int work,
                                int64_t consumed, int64_t new_size, int64_t block,
                                const RewritePlan& plan) {
  CutRecord record;
  record.log_name = log_name;
  os::Result<os::FileOrigin> log_origin = env.Origin(log);
  if (!log_origin.ok()) return os::Failure{log_origin.error()};
  os::Result<os::FileOrigin> work_origin = env.Origin(work);
  if (!work_origin.ok()) return os::Failure{work_origin.error()};
  record.log_origin = *log_origin;
  record.work_origin = *work_origin;
  record.consumed = consumed;
  record.new_size = new_size;
  record.block = block;
  record.method = plan.method;
  record.source = plan.source;
  record.ranges = plan.ranges;
  env.RandomBytes(record.nonce.data(), record.nonce.size());
  return record;
}

}  // namespace

ReplaceResult ReplaceLog(os::Env& env, const ReplaceRequest& request) {
  // Declared in this order, they are closed in the reverse one: the work
  // file, the append descriptor, the log, the record.
  RecordFile record(env, request.directory, request.syncable_directory);
  TargetLog log;
  OwnAppends own(env, request.directory, log, record);
  os::UniqueFd work;
  textio::Scratch scratch;
  CutArchive archive(env);

  // Failures before the log is touched: of a call, or of the replacement's
  // own checks.
  auto unchanged = [](int error) {
    return ReplaceResult{ReplaceOutcome::kUnchanged,
                         RewriteFailure{FailureCause::kSystemCall, FailurePlace::kLog, error}};
  };
  auto refused = [](FailureCause cause) {
    return ReplaceResult{ReplaceOutcome::kUnchanged, RewriteFailure{cause, FailurePlace::kLog, 0}};
  };
  os::Result<os::UniqueFd> opened_log =
      os::OpenLog(env, request.log_path, os::LogAccess::kUpdate, nullptr);
  if (!opened_log.ok()) return unchanged(opened_log.error());
  log.fd = std::move(*opened_log);
  os::Result<os::FileInfo> info = env.Stat(log.fd.get());
  if (!info.ok()) return unchanged(info.error());
  if (!info->regular() || !(info->id == request.log_id)) {
    return refused(FailureCause::kLogReplaced);
  }
  log.id = info->id;
  const int64_t block = info->block_size;
  os::Result<os::UniqueFd> opened_work =
      os::OpenExistingNoFollow(env, request.directory, request.work_name);
  if (!opened_work.ok()) return unchanged(opened_work.error());
  work = std::move(*opened_work);
  os::Result<os::FileInfo> work_info = env.Stat(work.get());
  if (!work_info.ok()) return unchanged(work_info.error());
  if (!(work_info->id == request.work_id)) return refused(FailureCause::kWorkFileReplaced);
  int64_t size = work_info->size;
  if (!request.content_in_work_file) {
    // The new content is the log's ranges, and the work file still empty.
    if (!request.sources || size != 0) return refused(FailureCause::kBadRequest);
    for (const textio::ByteRange& range : *request.sources) size += range.size();
  }
  NewContent content(env, log.fd.get(), work.get(), size, request.content_in_work_file,
                     request.sources);

  // What the log gained since it was read joins the new content.
  os::Result<int64_t> consumed = log.Size(env);
  if (!consumed.ok()) return unchanged(consumed.error());
  if (*consumed < request.read_end) return refused(FailureCause::kLogCutShort);
  os::Status caught_up = content.Extend(request.read_end, *consumed, scratch);
  if (!caught_up.ok()) return unchanged(caught_up.error());
  // The new content is never longer than the log; the reservation makes
  // sure that the blocks it is written into are there (a sparse log).
  os::Status reserved = env.Reserve(log.fd.get(), content.size());
  if (!reserved.ok() && reserved.error() != EOPNOTSUPP) return unchanged(reserved.error());
  // The program's own append of the new content's last block needs the
  // block to fit the scratch buffer.
  const bool can_collapse =
      block > 0 && static_cast<size_t>(block) <= scratch.size() && env.CanCollapse(log.fd.get());

  const RewritePlan plan = PlanRewrite({.new_size = content.size(),
                                        .block = block,
                                        .can_collapse = can_collapse,
                                        .sources = content.ranges(),
                                        .in_work_file = content.in_work_file()});
  os::Result<CutRecord> planned = NewRecord(env, request.log_name, log.fd.get(), work.get(),
                                            *consumed, content.size(), block, plan);
  if (!planned.ok()) return unchanged(planned.error());

  if (plan.source == ContentSource::kWorkFile) {
    textio::CopyResult filled =
        plan.fill_work_file ? content.FillWorkFile(scratch) : textio::CopyResult{};
    if (filled.outcome == textio::CopyOutcome::kReadFailed) {
      return {ReplaceOutcome::kUnchanged,
              RewriteFailure{FailureCause::kSystemCall, FailurePlace::kReadingLog, filled.error}};
    }
    os::Status synced = filled.outcome == textio::CopyOutcome::kCopied
                            ? content.SyncWorkFile()
                            : os::Status(os::Failure{filled.error});
    if (!synced.ok()) {
      return {ReplaceOutcome::kUnchanged,
              RewriteFailure{FailureCause::kSystemCall, FailurePlace::kWorkFile, synced.error()}};
    }
  }
  if (request.archive) {
    RewriteStatus opened =
        archive.Open(request.directory, *request.archive, *info, request.work_id);
    if (!opened.ok()) return {ReplaceOutcome::kUnchanged, opened.failure()};
    planned->archive = archive.note();
  }
  os::Status recorded = record.Create(*planned);
  if (!recorded.ok()) {
    if (recorded.error() != EEXIST) static_cast<void>(record.Remove());
    return unchanged(recorded.error());
  }
  // Before the log is touched: the archive cut back, then the record gone.
  // Where the archive cannot be cut back, the record stays, and the next
  // run, which finds the log untouched, cuts it back.
  auto untouched = [&](const RewriteFailure& failure) {
    if (!request.archive || archive.CutBack().ok()) static_cast<void>(record.Remove());
    return ReplaceResult{ReplaceOutcome::kUnchanged, failure};
  };
  if (request.archive) {
    RewriteStatus appended = archive.Append(log.fd.get(), request.archive->cut);
    if (!appended.ok()) return untouched(appended.failure());
  }
  RewriteSteps steps(env, log, record, own, content, scratch);
  bool cut_made = false;
  RewriteStatus finished = steps.Finish(&cut_made);
  if (finished.ok() && cut_made) {
    // The record goes first: a work file without one is a plain leftover.
    static_cast<void>(record.Remove());
    return {ReplaceOutcome::kReplaced, std::nullopt, archive.appended()};
  }
  if (!own.touched()) {
    return untouched(finished.ok() ? RewriteFailure{FailureCause::kWritersNeverPaused}
                                   : finished.failure());
  }
  if (finished.ok()) {
    return {ReplaceOutcome::kPending, std::nullopt, archive.appended()};  // writers never paused
  }
  return {ReplaceOutcome::kPending, finished.failure(), archive.appended()};
}

}  // namespace rewrite
