/*
 * Narrows a scanned line to the part starting at its anchor, from the head in memory where that
 * suffices, else from the log. From makes that choice; FromLog searches block by block, carrying a
 * short tail across blocks. Its result views text_, which the next such read overwrites.
 */
#include "trim/anchored_line.h"

#include <cstdint>
#include <string_view>

#include "textio/block_reader.h"

os::Result<std::optional<textio::ScannedLine>> AnchoredLines::From(
    const textio::ScannedLine& line) {
  if (layout_.Anchor.empty()) return std::optional(line);
  const size_t at = AnchorAt(line.text, layout_);
  // Dropping a prefix from a cut-off head would leave less text than the log can supply, so only a
  // head that begins with the anchor is used as it is.
  if (!line.complete && at != 0) return FromLog(line, at);
  if (at == kNoAnchor) return std::optional<textio::ScannedLine>();
  textio::ScannedLine anchored = line;
  anchored.offset += static_cast<int64_t>(at);
  anchored.text.remove_prefix(at);
  return std::optional(anchored);
}

os::Result<std::optional<textio::ScannedLine>> AnchoredLines::FromLog(
    const textio::ScannedLine& line, size_t in_head) {
  // Bytes at the end of what was searched that an occurrence may begin in.
  const size_t keep = layout_.Anchor.size() - 1;
  const int64_t text_end = line.end - (line.has_line_feed ? 1 : 0);
  bool found = in_head != kNoAnchor;
  size_t start = in_head;
  // With a 5-byte anchor and a 100-byte head the search resumes at byte 96, so an anchor split
  // across the head's end is found.
  if (!found) start = line.text.size() > keep ? line.text.size() - keep : 0;
  int64_t text_offset = line.offset + static_cast<int64_t>(start);
  text_.clear();
  if (!scratch_) scratch_.emplace();
  textio::BlockReader blocks(fd_, text_offset, text_end, *scratch_);
  bool complete = false;
  while (std::optional<std::string_view> block = blocks.Next()) {
    std::string_view part = *block;
    const bool last = blocks.offset() + static_cast<int64_t>(part.size()) == text_end;
    // A CR right before the line feed belongs to the line end.
    if (last && line.has_line_feed && !part.empty() && part.back() == '\r') part.remove_suffix(1);
    if (!found) {
      if (text_.size() > keep) {
        // Advances with the erase, so that text_offset stays the log offset of text_[0].
        text_offset += static_cast<int64_t>(text_.size() - keep);
        text_.erase(0, text_.size() - keep);
      }
      text_.append(part);
      const size_t at = AnchorAt(text_, layout_);
      if (at == kNoAnchor) continue;
      found = true;
      text_offset += static_cast<int64_t>(at);
      text_.erase(0, at);
    } else {
      text_.append(part);
    }
    if (text_.size() >= head_limit_) {
      // Text of exactly head_limit_ bytes is complete only when the last block ended it.
      complete = last && text_.size() == head_limit_;
      text_.resize(head_limit_);
      break;
    }
    complete = last;
  }
  // A failed read also ends the loop, so it must be ruled out before reporting that there is no
  // anchor.
  if (!blocks.status().ok()) return os::Failure{blocks.status().error()};
  if (!found) return std::optional<textio::ScannedLine>();
  textio::ScannedLine anchored = line;
  anchored.offset = text_offset;
  anchored.text = text_;
  anchored.complete = complete;
  return std::optional(anchored);
}
