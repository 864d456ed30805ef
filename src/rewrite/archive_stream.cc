/*
 * Turns byte ranges of a log into one run of bytes at an archive's end. AppendCutLines reads the
 * ranges block by block into one buffer, passes each block to the compressor chosen for the form,
 * and writes the gathered output once a block of it is together. The last input has to be marked
 * as such, or the gzip member or zstd frame would lack its end. The first failure stops the work
 * and is returned with the count of bytes written until then.
 */
#include "rewrite/archive_stream.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/whole_io.h"
#include "textio/block_size.h"

namespace rewrite {

namespace {

// The compressor's output grows by pieces of this size.
constexpr size_t kOutStep = 256 << 10;

// One compressor: takes input and adds its output to `out`; the input
// marked `last` ends the member or frame.
class Compressor {
 public:
  virtual ~Compressor() = default;
  // False when the compressor fails.
  virtual bool Take(const char* data, size_t count, bool last, std::string* out) = 0;
};

class Plain final : public Compressor {
 public:
  bool Take(const char* data, size_t count, bool /*last*/, std::string* out) override {
    out->append(data, count);
    return true;
  }
};

class Gzip final : public Compressor {
 public:
  Gzip() {
    // 15 + 16: a gzip header and trailer around the deflate stream.
    ok_ = deflateInit2(&stream_, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Gzip() override {
    // Only a stream that deflateInit2 set up may be ended.
    if (ok_) deflateEnd(&stream_);
  }
  // Gives deflate new room until it has no more to put there. Before the end, room left over shows
  // that the input is used up, while a full piece may mean that more output waits. At the end only
  // Z_STREAM_END tells that the trailer is out.
  bool Take(const char* data, size_t count, bool last, std::string* out) override {
    if (!ok_) return false;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = static_cast<uInt>(count);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      const size_t at = out->size();
      out->resize(at + kOutStep);
      stream_.next_out = reinterpret_cast<Bytef*>(out->data() + at);
      stream_.avail_out = static_cast<uInt>(kOutStep);
      const int done = deflate(&stream_, flush);
      // Drops the unused room: 1000 bytes produced leave avail_out at 261144, so the string grows
      // by 1000.
      out->resize(at + (kOutStep - stream_.avail_out));
      // Z_BUF_ERROR is let through: it only says that nothing was left to do, as when the turn
      // before filled its piece exactly.
      if (done == Z_STREAM_ERROR) return false;
      if (last ? done == Z_STREAM_END : stream_.avail_out != 0) return true;
    }
  }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

class Zstd final : public Compressor {
 public:
  Zstd() : context_(ZSTD_createCCtx()) {
    ok_ = context_ != nullptr &&
          !ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, 3)) &&
          !ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 1));
  }
  ~Zstd() override { ZSTD_freeCCtx(context_); }
  bool Take(const char* data, size_t count, bool last, std::string* out) override {
    if (!ok_) return false;
    ZSTD_inBuffer in{data, count, 0};
    for (;;) {
      const size_t at = out->size();
      out->resize(at + kOutStep);
      ZSTD_outBuffer buffer{out->data() + at, kOutStep, 0};
      // The result is an error code or, with ZSTD_e_end, the count of bytes still to come out, so
      // 0 means that the frame is complete. Before the end it is enough that the input was taken;
      // zstd may hold its output back.
      const size_t left =
          ZSTD_compressStream2(context_, &buffer, &in, last ? ZSTD_e_end : ZSTD_e_continue);
      out->resize(at + buffer.pos);
      if (ZSTD_isError(left)) return false;
      if (last ? left == 0 : in.pos == in.size) return true;
    }
  }

 private:
  ZSTD_CCtx* context_;
  bool ok_ = false;
};

std::unique_ptr<Compressor> CompressorFor(ArchiveForm form) {
  switch (form) {
    case ArchiveForm::kGzip:
      return std::make_unique<Gzip>();
    case ArchiveForm::kZstd:
      return std::make_unique<Zstd>();
    case ArchiveForm::kPlain:
      break;
  }
  return std::make_unique<Plain>();
}

}  // namespace

ArchiveForm ArchiveFormOf(std::string_view path) {
  if (path.ends_with(".gz")) return ArchiveForm::kGzip;
  if (path.ends_with(".zst")) return ArchiveForm::kZstd;
  return ArchiveForm::kPlain;
}

ArchiveAppend AppendCutLines(os::Env& env, int log, const std::vector<textio::ByteRange>& cut,
                             int archive, ArchiveForm form) {
  ArchiveAppend result;
  std::unique_ptr<Compressor> compressor = CompressorFor(form);
  std::string in(textio::kBlockSize, '\0');
  std::string out;
  out.reserve(textio::kBlockSize + kOutStep);
  // Writes what the compressor gave once a block is together (`all`:
  // whatever there is).
  auto emit = [&](bool all) {
    if (out.empty() || (!all && out.size() < textio::kBlockSize)) return os::Status();
    os::Status written = os::WriteAll(env, archive, out.data(), out.size());
    // Counts only outputs written whole; a write that failed halfway may have left more in the
    // archive.
    if (written.ok()) result.appended += static_cast<int64_t>(out.size());
    out.clear();
    return written;
  };
  auto failed = [&](const RewriteFailure& failure) {
    result.status = failure;
    return result;
  };
  const RewriteFailure refused{FailureCause::kCompressorFailed, FailurePlace::kArchive, 0};
  bool ended = false;
  for (size_t i = 0; i < cut.size(); ++i) {
    const textio::ByteRange& range = cut[i];
    for (int64_t at = range.begin; at < range.end;) {
      const size_t count =
          static_cast<size_t>(std::min<int64_t>(range.end - at, static_cast<int64_t>(in.size())));
      os::Status read = os::ReadFully(env, log, in.data(), count, at);
      if (!read.ok()) return failed(CallFailed(read, FailurePlace::kReadingLog));
      at += static_cast<int64_t>(count);
      // True for the last block of the last range alone, so that the end of the stream goes along
      // with data where it can.
      ended = i + 1 == cut.size() && at == range.end;
      if (!compressor->Take(in.data(), count, ended, &out)) return failed(refused);
      os::Status written = emit(false);
      if (!written.ok()) return failed(CallFailed(written, FailurePlace::kArchive));
    }
  }
  // No block carried the end mark when `cut` is empty or its last range is; an empty input marked
  // as last then closes the stream.
  if (!ended && !compressor->Take(in.data(), 0, true, &out)) return failed(refused);
  os::Status written = emit(true);
  if (!written.ok()) return failed(CallFailed(written, FailurePlace::kArchive));
  return result;
}

}  // namespace rewrite
