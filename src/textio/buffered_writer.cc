#include "textio/buffered_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/env.h"
#include "platform/whole_io.h"

namespace textio {

BufferedWriter::BufferedWriter(os::Env& env, int fd, size_t capacity, Copies copies)
    : env_(env),
      fd_(fd),
      capacity_(std::max<size_t>(capacity, 1)),
      buffer_(capacity_),
      listing_(copies == Copies::kListed && fd != kNoFile) {}

bool BufferedWriter::Listable(int from, int64_t begin) const {
  if (!copied_known_) return false;
  if (copied_from_ != kNoFile && copied_from_ != from) return false;
  return copied_.empty() || copied_.back().end == begin || copied_.size() < kMaxCopiedRanges;
}

os::Status BufferedWriter::WriteListed(Scratch& scratch) {
  listing_ = false;
  for (const ByteRange& range : copied_) {
    os::Status wrote = WriteRange(copied_from_, range.begin, range.end, scratch);
    if (!wrote.ok()) return wrote;
  }
  return os::Status();
}

// The buffer is filled to the brim before it is written, so the file gets
// writes of whole buffers from an aligned address; a block at least as
// large as the buffer that finds it empty is written as it is.
void BufferedWriter::NoteCopied(int from, int64_t begin, int64_t end) {
  if (!copied_known_) return;
  if (copied_from_ == kNoFile) copied_from_ = from;
  if (from != copied_from_) {
    copied_known_ = false;
  } else if (!copied_.empty() && copied_.back().end == begin) {
    copied_.back().end = end;
  } else if (copied_.size() < kMaxCopiedRanges) {
    copied_.push_back({begin, end});
  } else {
    copied_known_ = false;
  }
  if (!copied_known_) copied_.clear();
}

void BufferedWriter::Append(const char* data, size_t count) {
  if (listing_ && count > 0) {
    Scratch scratch;
    os::Status listed = WriteListed(scratch);
    if (!listed.ok() && !failed_) {
      failed_ = true;
      error_ = listed.error();
    }
  }
  accepted_ += static_cast<int64_t>(count);
  if (count > 0) {
    copied_known_ = false;
    copied_.clear();
  }
  if (failed_ || fd_ == kNoFile) return;
  while (count > 0) {
    if (used_ == 0 && count >= capacity_) {
      WriteOut(data, count);
      return;
    }
    size_t n = std::min(count, capacity_ - used_);
    std::memcpy(buffer_.data() + used_, data, n);
    used_ += n;
    data += n;
    count -= n;
    if (used_ == capacity_) {
      WriteOut(buffer_.data(), used_);
      used_ = 0;
      if (failed_) return;
    }
  }
}

os::Status BufferedWriter::CopyFrom(int from, int64_t begin, int64_t end, Scratch& scratch) {
  if (begin >= end) return os::Status();
  if (listing_ && Listable(from, begin)) {
    accepted_ += end - begin;
    NoteCopied(from, begin, end);
    return os::Status();
  }
  if (listing_) {
    os::Status listed = WriteListed(scratch);
    if (!listed.ok()) return listed;
  }
  accepted_ += end - begin;
  NoteCopied(from, begin, end);
  return WriteRange(from, begin, end, scratch);
}

os::Status BufferedWriter::WriteRange(int from, int64_t begin, int64_t end, Scratch& scratch) {
  if (failed_) return os::Status();  // the output is lost already; Flush() says so
  // Without a file the range is still read, so that it fails as it would.
  if (end - begin < kKernelCopyMin || fd_ == kNoFile) {
    while (begin < end) {
      if (used_ == capacity_) {
        WriteOut(buffer_.data(), used_);
        used_ = 0;
        if (failed_) return os::Status();
      }
      size_t n = static_cast<size_t>(std::min<int64_t>(end - begin, capacity_ - used_));
      // ENODATA when `from` ended early.
      os::Status read = os::ReadFully(env_, from, buffer_.data() + used_, n, begin);
      if (!read.ok()) return read;
      used_ += n;
      begin += static_cast<int64_t>(n);
    }
    return os::Status();
  }
  if (!Flush()) return os::Status();
  CopyResult copy = CopyBytes(env_, from, begin, end, fd_, os::kAtPosition, scratch);
  switch (copy.outcome) {
    case CopyOutcome::kCopied:
      NoteWritten(static_cast<size_t>(end - begin));
      break;
    case CopyOutcome::kReadFailed:
      return os::Failure{copy.error};
    case CopyOutcome::kWriteFailed:
      failed_ = true;
      error_ = copy.error;
      break;
  }
  return os::Status();
}

bool BufferedWriter::Flush() {
  WriteOut(buffer_.data(), used_);
  used_ = 0;
  return !failed_;
}

void BufferedWriter::WriteOut(const char* data, size_t count) {
  if (failed_ || count == 0 || fd_ == kNoFile) return;
  os::Status wrote = os::WriteAll(env_, fd_, data, count);
  if (!wrote.ok()) {
    failed_ = true;
    error_ = wrote.error();
    return;
  }
  NoteWritten(count);
}

// Lets the device take the data while the program goes on, so that the
// sync that makes a file durable finds little left to write.
void BufferedWriter::NoteWritten(size_t count) {
  unstarted_ += count;
  if (unstarted_ >= kWriteBackStep && accepted_ > write_behind_past_) {
    env_.StartWriteBack(fd_);
    unstarted_ = 0;
  }
}

}  // namespace textio
