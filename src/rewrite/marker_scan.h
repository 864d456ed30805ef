// The scan of a log under rewrite for the program's own appends that a run
// before made (cut_marker.h), beyond the part of the log that its record
// has dealt with (`consumed`): each one found by its marker of the
// record's nonce, from where it landed to where it reaches. An append
// whose tail does not hash as its marker says (it was cut short) reaches
// to its marker's end; one whose marker is cut short at the end of the log
// is not found, and neither is a marker of another nonce. The appends that
// the record lists (their markers may not tell) are added.
//
// Reads the log through the Env it is given, half a block (textio::kBlockSize)
// at a time; fails with the errno of a read that failed.
#pragma once

#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "rewrite/cut_record.h"
#include "rewrite/target_log.h"
#include "textio/byte_range.h"

namespace rewrite {

// The program's own appends in `log` that `record` is the record of, in
// the order of their start: those found and those it lists.
os::Result<std::vector<textio::ByteRange>> FindOwnAppends(os::Env& env, const TargetLog& log,
                                                          const CutRecord& record);

}  // namespace rewrite
