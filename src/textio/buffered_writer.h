// BufferedWriter: collects output for one file descriptor and writes it in
// large blocks at the descriptor's current position. The first failure is
// remembered; later output is dropped, and Flush() reports the failure, so a
// caller checks once at the end, as a stream's close would. Every few
// mebibytes it asks the kernel to start writing the file to its device
// (a request only: durability is still the caller's sync), unless the
// caller said the file will not be synced below a size it has not reached.
// Given kNoFile instead of a descriptor, it only counts: every byte is
// accepted and none is written. Every call goes through the Env it is given.
//
// With Copies::kListed, ranges that CopyFrom takes are only listed while
// the output is nothing but ranges of one file (copied_ranges()): the
// caller can copy them to where they belong without a detour through the
// file. The moment the output becomes anything else (Append, another file,
// more than kMaxCopiedRanges pieces), the listed ranges are written into
// the file and everything goes on as with Copies::kWritten. A listed range
// is not read here, so a failure to read it shows where it is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "textio/aligned_buffer.h"
#include "textio/block_size.h"
#include "textio/byte_range.h"
#include "textio/raw_text.h"

namespace textio {

class BufferedWriter {
 public:
  // Ranges at least this long are copied by the kernel in CopyFrom.
  static constexpr int64_t kKernelCopyMin = 256 << 10;
  static constexpr int kNoFile = -1;

  enum class Copies { kWritten, kListed };

  BufferedWriter(os::Env& env, int fd, size_t capacity = kBlockSize,
                 Copies copies = Copies::kWritten);
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  void Append(const char* data, size_t count);

  // Appends the bytes [begin, end) of the file `from`, unchanged. Short
  // ranges pass through the buffer; longer ones are copied by the kernel
  // (see CopyBytes). The errno of a read of `from` that fails (ENODATA when
  // it ends before `end`); a write failure is remembered as for Append.
  // Listed ranges that must be written first are written here; a read
  // failure of theirs is returned as well. Append remembers such a read
  // failure as a failed write.
  os::Status CopyFrom(int from, int64_t begin, int64_t end, Scratch& scratch);

  // The device is started on the file only once it holds more than `size`
  // bytes (by default from the first write-behind step on). For a file that
  // is removed unsynced, what the device wrote of it is wasted, and the
  // removal waits for writes still under way.
  void set_write_behind_past(int64_t size) { write_behind_past_ = size; }

  // Writes what is buffered. True when every byte so far reached the file.
  bool Flush();

  // The ranges of the one file that CopyFrom took everything from, in
  // order, adjacent ones joined; nullptr when the output holds other bytes
  // too (Append, a second file) or more than kMaxCopiedRanges pieces.
  static constexpr size_t kMaxCopiedRanges = 1024;
  const std::vector<ByteRange>* copied_ranges() const { return copied_known_ ? &copied_ : nullptr; }

  // True when the file holds the whole output so far; false while ranges
  // are only listed.
  bool file_holds_output() const { return !listing_; }

  bool failed() const { return failed_; }
  // The errno of the first failed write (0 when none failed).
  int error() const { return error_; }
  // Bytes accepted so far (written or buffered).
  int64_t size() const { return accepted_; }

 private:
  // Whether the range would keep the output a list of ranges of one file.
  bool Listable(int from, int64_t begin) const;
  // Writes the listed ranges into the file; from then on ranges are written.
  os::Status WriteListed(Scratch& scratch);
  os::Status WriteRange(int from, int64_t begin, int64_t end, Scratch& scratch);
  void WriteOut(const char* data, size_t count);
  void NoteWritten(size_t count);
  void NoteCopied(int from, int64_t begin, int64_t end);

  os::Env& env_;
  int fd_;
  size_t capacity_;
  AlignedBuffer buffer_;
  size_t used_ = 0;
  size_t unstarted_ = 0;  // bytes written since the device was last asked to start
  int64_t accepted_ = 0;
  int64_t write_behind_past_ = 0;
  bool failed_ = false;
  int error_ = 0;
  std::vector<ByteRange> copied_;
  int copied_from_ = kNoFile;
  bool copied_known_ = true;
  bool listing_ = false;
};

}  // namespace textio
