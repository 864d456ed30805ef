// CutRecord: what a later run needs to finish the replacement of a log that
// was cut short (a kill, a power cut), kept in the small record file beside
// the work file from before the first byte of the log is overwritten until
// the log holds its new content for good.
//
// The record names the log by its name in the record's directory and its
// origin (inode number, birth time, generation: what stays the same when the
// machine restarts and the device numbers change), the work file by its
// origin, where its new content comes from (the listed byte ranges of the
// log, which the replacement leaves alone until the cut, or the synced work
// file), how the old rest goes (collapsed out of the file, or cut off), and
// a random nonce that marks the program's own appends to the log (see
// cut_marker.h).
//
// A trim that keeps what it cuts in an archive notes the archive (its path
// as the entry gives it, relative to the record's directory or absolute,
// and its origin), the archive's length before the cut lines were appended
// to it, and whether the log was marked after that append: until then a
// run that finds the log untouched cuts the archive back to that length;
// from then on the archive stays as it is.
//
// The file holds two slots; a rewrite goes to the slot not in use, so a
// rewrite cut short leaves the slot before it whole. Each slot carries a
// version, its length and a checksum: a slot that is cut short, damaged or
// of another version is never taken.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_info.h"
#include "textio/byte_range.h"

namespace rewrite {

inline constexpr std::string_view kRecordName = "$cuttemp.rec";

enum class CutMethod : uint32_t {
  kCollapse = 1,  // the old rest is collapsed out of the file
  kTruncate = 2,  // lines appended meanwhile are moved down, the log cut to length
};

enum class ContentSource : uint32_t {
  kLogRanges = 1,  // the new content is the bytes of `ranges` of the log, in order
  kWorkFile = 2,   // the new content is the synced work file's first new_size bytes
};

// Where the collapse of a new content of `new_size` bytes (more than 0) on
// a file system of `block` bytes begins: the end of its whole blocks.
inline int64_t WholeBlocksEnd(int64_t new_size, int64_t block) {
  return (new_size - 1) / block * block;
}

struct ArchiveNote {
  std::string path;  // relative to the record's directory, or absolute
  os::FileOrigin origin;
  int64_t length_before = 0;  // the archive's length before the append
  bool log_marked = false;    // the log was marked after the append
  bool operator==(const ArchiveNote&) const = default;
};

// The longest archive path a record takes.
inline constexpr size_t kMaxArchivePath = 4096;

struct CutRecord {
  uint64_t sequence = 0;  // the later of two slots wins
  std::string log_name;
  os::FileOrigin log_origin;
  os::FileOrigin work_origin;
  int64_t consumed = 0;  // the log's bytes before this offset are dealt with:
                         // in the new content, or cut; later ones are a writer's
                         // or the program's own appends
  int64_t new_size = 0;  // bytes of new content (more than 0)
  int64_t block = 0;     // the block of the log's file system
  CutMethod method = CutMethod::kCollapse;
  ContentSource source = ContentSource::kWorkFile;
  std::vector<textio::ByteRange> ranges;  // for kLogRanges
  // Appends of the program's own beyond `consumed` whose markers may not
  // tell where they are (a write cut short).
  std::vector<textio::ByteRange> own;
  std::array<uint8_t, 16> nonce{};
  std::optional<ArchiveNote> archive;  // where the cut lines were appended

  // Where the collapse begins: the new content's last (partial) block is
  // appended anew, the whole blocks before it stay in place.
  int64_t whole_blocks_end() const { return WholeBlocksEnd(new_size, block); }
  bool operator==(const CutRecord&) const = default;
};

// At most this many ranges are listed; a new content of more pieces comes
// from the synced work file. At most kMaxRecordOwn appends are listed.
inline constexpr size_t kMaxRecordRanges = 1024;
inline constexpr size_t kMaxRecordOwn = 64;

// The size of one slot; a record always fits. A slot holds the record and
// then zeros (or nothing, at the file's end).
inline constexpr size_t kRecordSlotSize = 32 << 10;

// The bytes of a slot holding `record`.
std::string EncodeRecordSlot(const CutRecord& record);

enum class RecordProblem {
  kNone,
  kEmpty,         // nothing in the slot (never written)
  kTruncated,     // shorter than it says it is
  kOtherVersion,  // written by another version of the program
  kDamaged,       // checksum or content do not hold
  kLogOutside,    // the log's name is not a plain name in the directory
};

struct DecodedRecord {
  RecordProblem problem = RecordProblem::kEmpty;
  CutRecord record;
};

// Reads one slot.
DecodedRecord DecodeRecordSlot(std::string_view slot);

// Reads a whole record file: the valid slot of the higher sequence; when
// neither is valid, the problem of the first slot that holds anything.
DecodedRecord DecodeRecordFile(std::string_view file);

// A 64-bit FNV-1a hash, for the record's checksum and the marker's tail.
uint64_t HashBytes(std::string_view bytes, uint64_t seed = 0xcbf29ce484222325ULL);

}  // namespace rewrite
