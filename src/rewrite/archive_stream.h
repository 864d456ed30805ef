// Appending the lines a trim cuts to its archive: the log's cut ranges, in
// order, written at the archive's end as they are (a plain archive), as one
// gzip member (an archive whose name ends in ".gz", zlib, level 6) or as
// one zstd frame (".zst", libzstd, level 3), so that `cat`, `zcat` or
// `zstdcat` of an archive that several trims appended to gives every cut
// line of every trim, in order.
//
// The log is read in blocks and the compressed bytes are written as they
// come: memory does not grow with the log (the compressor's own state and
// two blocks). Nothing is synced here.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "rewrite/rewrite_failure.h"
#include "textio/byte_range.h"

namespace rewrite {

enum class ArchiveForm { kPlain, kGzip, kZstd };

// The form an archive of this path is written in, by its name's end.
ArchiveForm ArchiveFormOf(std::string_view path);

struct ArchiveAppend {
  // Success, or where and why the append failed: a read of the log
  // (FailurePlace::kReadingLog), a write of the archive (kArchive), or the
  // compressor's own failure (FailureCause::kCompressorFailed).
  RewriteStatus status;
  int64_t appended = 0;  // bytes written to the archive
};

// Appends the bytes of the log `log`'s `cut` ranges to `archive`, which is
// open for appending (every write at its end), in the given form. Every
// call goes through `env`.
ArchiveAppend AppendCutLines(os::Env& env, int log, const std::vector<textio::ByteRange>& cut,
                             int archive, ArchiveForm form);

}  // namespace rewrite
