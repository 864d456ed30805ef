/*
 * Stores the record in a file of two slots, so that a rewrite does not overwrite the record in
 * force. Create fills slot 0, and each synced write turns slot_ to the other slot; Read recovers
 * both the record and the slot to write next. Create or Read must come before Rewrite, because
 * they open fd_.
 */
#include "rewrite/record_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/env.h"
#include "platform/open_files.h"
#include "platform/whole_io.h"

namespace rewrite {

std::string KeptName(const std::string& name, int n) {
  return name + ".kept" + (n == 0 ? "" : "." + std::to_string(n));
}

std::string RenameToKept(int directory, const std::string& name) {
  for (int n = 0; n < kKeptNames; ++n) {
    std::string kept = KeptName(name, n);
    os::Status renamed = os::CurrentEnv().RenameNoReplace(directory, name, kept);
    if (renamed.ok()) return kept;
    // Only a taken name is worth another number; any other error ends the search with an empty
    // result.
    if (renamed.error() != EEXIST) break;
  }
  return "";
}

os::Status RecordFile::WriteSlot(const CutRecord& record) {
  // Only the record's own bytes are written: a slot's rest reads as zeros.
  const std::string slot = EncodeRecordSlot(record);
  os::Status written = os::WriteAllAt(fd_.get(), slot.data(), slot.size(),
                                      static_cast<int64_t>(slot_) * kRecordSlotSize);
  if (written.ok()) written = os::CurrentEnv().SyncData(fd_.get());
  // Slot and record advance only after the sync. On failure record_ stays as it was, and a retry
  // writes the same slot again.
  if (written.ok()) {
    slot_ = 1 - slot_;
    record_ = record;
  }
  return written;
}

os::Status RecordFile::Create(const CutRecord& record) {
  os::Result<os::UniqueFd> made = os::CreateExclusive(directory_, name_);
  if (!made.ok()) return made.status();
  fd_ = std::move(*made);
  slot_ = 0;
  os::Status written = WriteSlot(record);
  // A failure here or in the write leaves the new file in place, and removing it is up to the
  // caller.
  if (written.ok()) written = os::CurrentEnv().Sync(syncable_);
  return written;
}

os::Status RecordFile::Rewrite(const CutRecord& record) {
  return WriteSlot(record);
}

os::Result<bool> RecordFile::Look() const {
  os::Env& env = os::CurrentEnv();
  os::Result<os::FileInfo> info = env.StatAt(directory_, name_);
  if (!info.ok()) return os::Failure{info.error()};
  return info->regular() && info->links == 1 && info->owner == env.EffectiveUser() &&
         (info->permissions & S_IWUSR) != 0;
}

os::Result<DecodedRecord> RecordFile::Read() {
  os::Result<os::UniqueFd> opened = os::OpenExistingNoFollow(directory_, name_);
  if (!opened.ok()) return os::Failure{opened.error()};
  fd_ = std::move(*opened);
  os::CurrentEnv().KeepAccessTime(fd_.get());  // a dry run reads records too
  std::string content(2 * kRecordSlotSize, '\0');
  size_t have = 0;
  // A read may give fewer bytes than asked for. Zero bytes mean the end of the file, which comes
  // early when the second slot was never written or is not filled up.
  while (have < content.size()) {
    os::Result<size_t> got = os::CurrentEnv().ReadAt(
        fd_.get(), content.data() + have, content.size() - have, static_cast<int64_t>(have));
    if (!got.ok()) return os::Failure{got.error()};
    if (*got == 0) break;
    have += *got;
  }
  content.resize(have);
  DecodedRecord decoded = DecodeRecordFile(content);
  if (decoded.problem == RecordProblem::kNone) {
    record_ = decoded.record;
    // The next rewrite goes to the slot not holding the record taken.
    DecodedRecord first = DecodeRecordSlot(
        std::string_view(content).substr(0, std::min(content.size(), kRecordSlotSize)));
    // When slot 0 decodes to the record taken, slot 1 is written next. When slot 0 is unreadable
    // or holds a different record, the one taken came from slot 1, so slot 0 is next.
    slot_ = first.problem == RecordProblem::kNone && first.record == decoded.record ? 1 : 0;
  }
  return decoded;
}

os::Status RecordFile::Remove() {
  fd_ = os::UniqueFd();
  return os::CurrentEnv().Unlink(directory_, name_);
}

std::string RecordFile::Keep(const std::string& work_name) {
  fd_ = os::UniqueFd();
  std::string kept = RenameToKept(directory_, name_);
  os::Env& env = os::CurrentEnv();
  // The work file is dealt with even when the record could not be renamed, and the result tells
  // only of the record.
  if (env.StatAt(directory_, work_name).ok() && RenameToKept(directory_, work_name).empty()) {
    // Where it cannot be renamed, it is made read-only: no run removes a
    // work file that its owner may not write.
    os::Result<os::UniqueFd> work = os::OpenExistingNoFollow(directory_, work_name);
    if (work.ok()) static_cast<void>(env.SetMode(work->get(), kKeptWorkFileMode));
  }
  return kept;
}

}  // namespace rewrite
