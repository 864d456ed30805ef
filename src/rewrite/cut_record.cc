/*
 * Turns a CutRecord into the bytes of one slot and back. The fields follow each other without
 * padding, and a checksum over all that stands before it closes the record. DecodeRecordSlot tests
 * the frame first (magic, version, length, checksum), then reads the fields within their limits,
 * and last asks whether they fit together. DecodeRecordFile decodes two slots and takes the valid
 * one with the higher sequence, so one damaged slot does not hide a good record in the other.
 */
#include "rewrite/cut_record.h"

#include <cstring>

namespace rewrite {

namespace {

constexpr std::string_view kMagic = "STOPPEL-CUT\n";
// 2: the log and the work file named by their origin instead of their
// device and inode. 3: an archive note may follow the nonce; a record of
// version 2 (which has none) still reads.
constexpr uint32_t kVersion = 3;
constexpr uint32_t kVersionWithoutArchive = 2;
constexpr uint32_t kHasBirth = 1;
constexpr uint32_t kHasGeneration = 2;
// magic, version, length; then the fields; then the checksum.
constexpr size_t kHeaderSize = 12 + 4 + 4;

// Numbers are copied as they lie in memory, so a record reads back only on a machine with the same
// byte order.
class Writer {
 public:
  void U32(uint32_t value) { Bytes(&value, sizeof value); }
  void U64(uint64_t value) { Bytes(&value, sizeof value); }
  void Origin(const os::FileOrigin& origin) {
    U64(origin.inode);
    // The flags tell which parts are known. The parts are written either way, so an origin always
    // takes 8 + 4 + 8 + 4 + 4 = 28 bytes.
    U32((origin.has_birth ? kHasBirth : 0) | (origin.has_generation ? kHasGeneration : 0));
    U64(static_cast<uint64_t>(origin.birth_seconds));
    U32(origin.birth_nanoseconds);
    U32(origin.generation);
  }
  void Bytes(const void* data, size_t count) { out_.append(static_cast<const char*>(data), count); }
  std::string& out() { return out_; }

 private:
  std::string out_;
};

// Takes the fields from the front, one after the other. A call that finds too few bytes returns
// false and does not move, so `at_` never passes the end and the subtractions in the length tests
// cannot wrap.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool U32(uint32_t* value) { return Bytes(value, sizeof *value); }
  bool U64(uint64_t* value) { return Bytes(value, sizeof *value); }
  bool I64(int64_t* value) { return Bytes(value, sizeof *value); }
  bool Origin(os::FileOrigin* origin) {
    uint32_t known = 0;
    if (!U64(&origin->inode) || !U32(&known) || !I64(&origin->birth_seconds) ||
        !U32(&origin->birth_nanoseconds) || !U32(&origin->generation)) {
      return false;
    }
    origin->has_birth = (known & kHasBirth) != 0;
    origin->has_generation = (known & kHasGeneration) != 0;
    // A flag that this code does not know makes the origin unreadable.
    return (known & ~(kHasBirth | kHasGeneration)) == 0;
  }
  bool Bytes(void* data, size_t count) {
    if (in_.size() - at_ < count) return false;
    std::memcpy(data, in_.data() + at_, count);
    at_ += count;
    return true;
  }
  bool Text(std::string* text, size_t count) {
    // Tested before the copy, so a wrong length in the record cannot ask for a huge string.
    if (in_.size() - at_ < count) return false;
    text->assign(in_.substr(at_, count));
    at_ += count;
    return true;
  }
  bool done() const { return at_ == in_.size(); }

 private:
  std::string_view in_;
  size_t at_ = 0;
};

bool PlainName(const std::string& name) {
  // The name must stay within the log's directory. The view is given its length of 2 because the
  // zero byte would otherwise end it after the slash.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// Whether the fields make sense together: the ranges lie before
// `consumed` and add up to the new content.
bool Consistent(const CutRecord& r) {
  if (r.new_size <= 0 || r.block <= 0 || r.consumed < r.new_size) return false;
  if (r.method != CutMethod::kCollapse && r.method != CutMethod::kTruncate) return false;
  // The new content is in the work file, so no ranges of the log may be named.
  if (r.source == ContentSource::kWorkFile) return r.ranges.empty();
  if (r.source != ContentSource::kLogRanges) return false;
  // With `consumed` 100, the ranges [0, 30) and [60, 100) go with a `new_size` of 70 and no other.
  int64_t total = 0;
  for (const textio::ByteRange& range : r.ranges) {
    if (range.begin < 0 || range.end <= range.begin || range.end > r.consumed) return false;
    total += range.size();
  }
  return total == r.new_size;
}

}  // namespace

// Each byte is mixed in before the multiplication, so the order of the bytes counts; the product
// wraps at 64 bits. Passing one result as the next seed hashes a text in pieces. `unsigned char`
// keeps bytes from 0x80 up from being sign-extended.
uint64_t HashBytes(std::string_view bytes, uint64_t seed) {
  uint64_t hash = seed;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The order of the fields is the format: DecodeRecordSlot reads them in the same order, so a
// change here needs one there and a new version.
std::string EncodeRecordSlot(const CutRecord& r) {
  Writer w;
  w.Bytes(kMagic.data(), kMagic.size());
  w.U32(kVersion);
  w.U32(0);  // the length, set below
  w.U64(r.sequence);
  w.U32(static_cast<uint32_t>(r.log_name.size()));
  w.Bytes(r.log_name.data(), r.log_name.size());
  w.Origin(r.log_origin);
  w.Origin(r.work_origin);
  w.U64(static_cast<uint64_t>(r.consumed));
  w.U64(static_cast<uint64_t>(r.new_size));
  w.U64(static_cast<uint64_t>(r.block));
  w.U32(static_cast<uint32_t>(r.method));
  w.U32(static_cast<uint32_t>(r.source));
  w.U32(static_cast<uint32_t>(r.ranges.size()));
  for (const textio::ByteRange& range : r.ranges) {
    w.U64(static_cast<uint64_t>(range.begin));
    w.U64(static_cast<uint64_t>(range.end));
  }
  w.U32(static_cast<uint32_t>(r.own.size()));
  for (const textio::ByteRange& range : r.own) {
    w.U64(static_cast<uint64_t>(range.begin));
    w.U64(static_cast<uint64_t>(range.end));
  }
  w.Bytes(r.nonce.data(), r.nonce.size());
  w.U32(r.archive ? 1 : 0);
  if (r.archive) {
    w.U32(static_cast<uint32_t>(r.archive->path.size()));
    w.Bytes(r.archive->path.data(), r.archive->path.size());
    w.Origin(r.archive->origin);
    w.U64(static_cast<uint64_t>(r.archive->length_before));
    w.U32(r.archive->log_marked ? 1 : 0);
  }
  std::string& out = w.out();
  // The length includes the checksum that is still to come: 300 bytes so far give 308. It has to
  // be in place before the hash is taken, which covers it.
  const uint32_t length = static_cast<uint32_t>(out.size() + sizeof(uint64_t));
  std::memcpy(out.data() + kMagic.size() + 4, &length, sizeof length);
  const uint64_t checksum = HashBytes(out);
  w.U64(checksum);
  return out;
}

DecodedRecord DecodeRecordSlot(std::string_view slot) {
  DecodedRecord decoded;
  const size_t used = slot.find_last_not_of('\0');
  if (used == std::string_view::npos) return decoded;  // kEmpty
  // Stands for the returns that follow until a test sets another problem.
  decoded.problem = RecordProblem::kTruncated;
  if (slot.size() < kHeaderSize) return decoded;
  if (slot.substr(0, kMagic.size()) != kMagic) {
    decoded.problem = RecordProblem::kDamaged;
    return decoded;
  }
  uint32_t version = 0;
  uint32_t length = 0;
  std::memcpy(&version, slot.data() + kMagic.size(), sizeof version);
  std::memcpy(&length, slot.data() + kMagic.size() + 4, sizeof length);
  // Comes before the length and the checksum, as another version may lay out what follows
  // differently.
  if (version != kVersion && version != kVersionWithoutArchive) {
    decoded.problem = RecordProblem::kOtherVersion;
    return decoded;
  }
  // What follows the record in its slot is left from earlier writes.
  if (length < kHeaderSize + sizeof(uint64_t) || length > slot.size()) {
    decoded.problem = length > slot.size() ? RecordProblem::kTruncated : RecordProblem::kDamaged;
    return decoded;
  }
  // For a length of 308 the body is the first 300 bytes and the checksum the 8 after them.
  std::string_view body = slot.substr(0, length - sizeof(uint64_t));
  uint64_t checksum = 0;
  std::memcpy(&checksum, slot.data() + body.size(), sizeof checksum);
  // From here on, each early return means damage unless stated otherwise.
  decoded.problem = RecordProblem::kDamaged;
  if (checksum != HashBytes(body)) {
    // A slot whose end holds zeros was cut short on its way to the disk.
    if (slot.substr(body.size(), sizeof checksum).find_first_not_of('\0') == std::string::npos) {
      decoded.problem = RecordProblem::kTruncated;
    }
    return decoded;
  }
  CutRecord& r = decoded.record;
  Reader in(body.substr(kHeaderSize));
  uint32_t name_size = 0, method = 0, source = 0, count = 0;
  // The chain stops at the first field that fails, so `name_size` is used only once it was read.
  // The limit on `count` keeps a wrong number from filling the vector.
  bool ok = in.U64(&r.sequence) && in.U32(&name_size) && in.Text(&r.log_name, name_size) &&
            in.Origin(&r.log_origin) && in.Origin(&r.work_origin) && in.I64(&r.consumed) &&
            in.I64(&r.new_size) && in.I64(&r.block) && in.U32(&method) && in.U32(&source) &&
            in.U32(&count) && count <= kMaxRecordRanges;
  for (uint32_t i = 0; ok && i < count; ++i) {
    textio::ByteRange range;
    ok = in.I64(&range.begin) && in.I64(&range.end);
    r.ranges.push_back(range);
  }
  uint32_t own = 0;
  ok = ok && in.U32(&own) && own <= kMaxRecordOwn;
  for (uint32_t i = 0; ok && i < own; ++i) {
    textio::ByteRange range;
    // The program's own appends lie behind the part of the log that the cut consumes.
    ok = in.I64(&range.begin) && in.I64(&range.end) && range.begin >= r.consumed &&
         range.end > range.begin;
    r.own.push_back(range);
  }
  ok = ok && in.Bytes(r.nonce.data(), r.nonce.size());
  uint32_t has_archive = 0;
  // Version 2 has no such field: `has_archive` stays 0 and the record must end here.
  if (ok && version == kVersion) ok = in.U32(&has_archive) && has_archive <= 1;
  if (ok && has_archive == 1) {
    ArchiveNote note;
    uint32_t path_size = 0, marked = 0;
    // A zero byte in the path is refused because a system call would take the path to end there.
    ok = in.U32(&path_size) && path_size > 0 && path_size <= kMaxArchivePath &&
         in.Text(&note.path, path_size) && in.Origin(&note.origin) && in.I64(&note.length_before) &&
         note.length_before >= 0 && in.U32(&marked) && marked <= 1 &&
         note.path.find('\0') == std::string::npos;
    note.log_marked = marked == 1;
    r.archive = std::move(note);
  }
  // Bytes left over within the stated length mean that the fields were not what they seemed.
  ok = ok && in.done();
  if (!ok) return decoded;
  // Any number may come out of the casts; Consistent refuses those that name no known method or
  // source.
  r.method = static_cast<CutMethod>(method);
  r.source = static_cast<ContentSource>(source);
  if (!Consistent(r)) return decoded;
  // With kLogOutside the record is whole and filled in, but its log name is no plain name in the
  // directory.
  decoded.problem = PlainName(r.log_name) ? RecordProblem::kNone : RecordProblem::kLogOutside;
  return decoded;
}

DecodedRecord DecodeRecordFile(std::string_view file) {
  DecodedRecord first = DecodeRecordSlot(file.substr(0, std::min(file.size(), kRecordSlotSize)));
  // A file of at most one slot has no second one, which then counts as empty.
  DecodedRecord second = file.size() > kRecordSlotSize
                             ? DecodeRecordSlot(file.substr(kRecordSlotSize, kRecordSlotSize))
                             : DecodedRecord{};
  const bool first_ok = first.problem == RecordProblem::kNone;
  const bool second_ok = second.problem == RecordProblem::kNone;
  if (first_ok && second_ok) {
    return first.record.sequence >= second.record.sequence ? first : second;
  }
  if (first_ok) return first;
  if (second_ok) return second;
  // Neither slot is valid, so a real problem goes before an empty slot: with the first empty and
  // the second damaged, the answer is damaged.
  return first.problem != RecordProblem::kEmpty ? first : second;
}

}  // namespace rewrite
