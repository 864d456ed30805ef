/*
 * Opens, extends and shortens the file that takes a trim's cut lines. CutArchive::Open comes
 * first: it tests the opened file against those it may not be, prepares a new one, and fills the
 * note that Append and CutBack work from. Append takes the form from the noted path, and CutBack
 * returns to the noted length. CutBackArchive does the latter from a stored note alone, so it
 * first has to find out whether the path still leads to the same file.
 */
#include "rewrite/cut_archive.h"

#include <cerrno>
#include <utility>

#include "platform/env.h"
#include "platform/open_files.h"
#include "platform/open_log.h"

namespace rewrite {

namespace {

// The names of the program's own files beside a log.
bool NamesOwnFile(const std::string& name) {
  return name == kRecordName || name.starts_with(std::string(kRecordName) + ".kept") ||
         name == "$cuttemp.$$$";
}

RewriteStatus ArchiveCall(const os::Status& status) {
  return RewriteStatus::Of(status, FailurePlace::kArchive);
}

RewriteFailure Refused(FailureCause cause) {
  return {cause, FailurePlace::kArchive, 0};
}

}  // namespace

RewriteStatus CutArchive::Open(int directory, const ArchiveRequest& request,
                               const os::FileInfo& log, const os::FileIdentity& work) {
  os::Env& env = env_;
  const std::string& path = request.path;
  const LogSet* other_logs = request.other_logs;
  const SharedArchives* shared = request.shared_archives;
  os::LogLocation where;
  os::LogRefusal refusal = os::LogRefusal::kNone;
  bool created = false;
  os::Result<os::UniqueFd> opened =
      os::OpenAppendAt(env, directory, path, /*create=*/true, &where, &refusal, &created);
  if (!opened.ok()) {
    switch (refusal) {
      case os::LogRefusal::kForeignLink:
        return Refused(FailureCause::kArchiveForeignLink);
      case os::LogRefusal::kManyNames:
        return Refused(FailureCause::kArchiveManyNames);
      // These have no cause of their own and are reported with the errno of the open.
      case os::LogRefusal::kTooManyLinks:
      case os::LogRefusal::kNone:
        break;
    }
    return ArchiveCall(opened.status());
  }
  fd_ = std::move(*opened);
  os::Result<os::FileInfo> info = env.Stat(fd_.get());
  if (!info.ok()) return ArchiveCall(info.status());
  // A refusal; an archive made only now is removed again.
  auto refuse = [&](const RewriteStatus& why) {
    fd_ = os::UniqueFd();
    // Removes the name in the directory that the open reported, without walking `path` a second
    // time.
    if (created) static_cast<void>(env.Unlink(where.directory.get(), where.name));
    return why;
  };
  // The identities are those of the opened file, so the log is recognized under another path too.
  // The program's own files go by name, since the open may have made the file just now.
  if (info->id == log.id || info->id == work || NamesOwnFile(where.name)) {
    return refuse(Refused(FailureCause::kArchiveNotAllowed));
  }
  if (other_logs != nullptr && other_logs->HoldsFile(info->id)) {
    return refuse(Refused(FailureCause::kArchiveIsOtherLog));
  }
  if (shared != nullptr && shared->HoldsFile(info->id)) {
    return refuse(Refused(FailureCause::kArchiveShared));
  }
  if ((other_logs != nullptr && created) || shared != nullptr) {
    // Made under the name of a log that is not there yet; or there only
    // since the configuration was read, under the name of a shared one.
    os::Result<os::FileInfo> directory_info = env.Stat(where.directory.get());
    if (!directory_info.ok()) return refuse(ArchiveCall(directory_info.status()));
    if (other_logs != nullptr && created && other_logs->HoldsName(directory_info->id, where.name)) {
      return refuse(Refused(FailureCause::kArchiveIsOtherLog));
    }
    if (shared != nullptr && shared->HoldsName(directory_info->id, where.name)) {
      return refuse(Refused(FailureCause::kArchiveShared));
    }
  }
  if (created) {
    // The log's owner, group and mode; the file and its name durable.
    os::Status made = env.SetOwner(fd_.get(), log.owner, log.group);
    // Follows the change of owner, which on Linux can clear the set-ID bits of a mode.
    if (made.ok()) made = env.SetMode(fd_.get(), log.permissions);
    if (made.ok()) made = env.Sync(fd_.get());
    if (made.ok()) {
      // A sync of the file alone need not bring its directory entry to the disk; after a crash the
      // name could be missing.
      os::Result<os::UniqueFd> parent = os::OpenDirectory(env, where.directory.get());
      made = parent.ok() ? env.Sync(parent->get()) : parent.status();
    }
    if (!made.ok()) {
      fd_ = os::UniqueFd();
      static_cast<void>(env.Unlink(where.directory.get(), where.name));
      return ArchiveCall(made);
    }
  }
  os::Result<os::FileOrigin> origin = env.Origin(fd_.get());
  if (!origin.ok()) return ArchiveCall(origin.status());
  // The size was taken before any append: 0 for a new archive.
  note_ = ArchiveNote{.path = path, .origin = *origin, .length_before = info->size};
  return {};
}

RewriteStatus CutArchive::Append(int log, const std::vector<textio::ByteRange>& cut) {
  ArchiveAppend done = AppendCutLines(env_, log, cut, fd_.get(), ArchiveFormOf(note_.path));
  // Taken over before the status is looked at, so that a failed append still tells how much it
  // wrote.
  appended_ = done.appended;
  if (!done.status.ok()) return done.status;
  return ArchiveCall(env_.SyncData(fd_.get()));
}

// Goes by the noted length and not by `appended_`, so the bytes of a write that failed halfway go
// as well: an archive of 5000 bytes is 5000 bytes long again, whatever was counted.
RewriteStatus CutArchive::CutBack() {
  os::Env& env = env_;
  os::Status cut = env.Truncate(fd_.get(), note_.length_before);
  if (cut.ok()) cut = env.SyncData(fd_.get());
  if (cut.ok()) appended_ = 0;
  return ArchiveCall(cut);
}

RewriteStatus CutBackArchive(os::Env& env, int directory, const ArchiveNote& note) {
  os::Result<os::UniqueFd> opened =
      os::OpenAppendAt(env, directory, note.path, /*create=*/false, nullptr, nullptr, nullptr);
  if (!opened.ok()) {
    const int error = opened.error();
    // The name is gone, or something that is no regular file has it, such as a directory (EISDIR).
    // Other errors are passed on, because the archive may still be there with the trim's bytes in
    // it.
    if (error == ENOENT || error == ENXIO || error == EISDIR) return {};  // nothing of ours there
    return ArchiveCall(opened.status());
  }
  os::Result<os::FileOrigin> origin = env.Origin(opened->get());
  if (!origin.ok()) return ArchiveCall(origin.status());
  // Without this test, a new file under the old name would be cut to a length that was never its
  // own.
  if (!os::SameOrigin(note.origin, *origin)) return {};  // another file now
  os::Result<os::FileInfo> info = env.Stat(opened->get());
  if (!info.ok()) return ArchiveCall(info.status());
  // Truncating to a greater length would add zeros: an archive of 800 bytes with a noted 1000
  // stays as it is. This also lets the recovery run again after it has succeeded.
  if (info->size <= note.length_before) return {};
  os::Status cut = env.Truncate(opened->get(), note.length_before);
  if (cut.ok()) cut = env.SyncData(opened->get());
  return ArchiveCall(cut);
}

}  // namespace rewrite
