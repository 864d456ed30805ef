/*
 * Writes the report to standard output through stdio and, for the journal, puts a priority before
 * each line. Whether a line is open is remembered between calls of Put, so a line may arrive in
 * pieces.
 */
#include "driver/report_output.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace {

void Write(std::string_view bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// The decimal number that `text` is, wholly; none for anything else.
bool WholeNumber(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, *value);
  // Both tests are needed: "12a" converts but stops early, and a number too large for 64 bits
  // gives an error.
  return error == std::errc() && stop == end;
}

}  // namespace

void ReportOutput::Put(std::string_view bytes, Priority priority) {
  if (!journal_) {
    Write(bytes);
    return;
  }
  const std::string_view prefix = priority == Priority::kError ? "<3>" : "<6>";
  while (!bytes.empty()) {
    // Put("ab") and then Put("c\nd\n"), both kInfo, write "<6>abc\n<6>d\n"; a line keeps the
    // priority of its first piece.
    if (at_line_start_) Write(prefix);
    const size_t end = bytes.find('\n');
    const size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
    Write(bytes.substr(0, length));
    at_line_start_ = end != std::string_view::npos;
    bytes.remove_prefix(length);
  }
}

void ReportOutput::Flush() {
  std::fflush(stdout);
}

bool JournalStreamNames(std::string_view value, const os::FileIdentity& out) {
  const size_t colon = value.find(':');
  if (colon == std::string_view::npos) return false;
  uint64_t device = 0;
  uint64_t inode = 0;
  // "8:1234" names only the file with device 8 and inode 1234; an inode alone is unique just
  // within its device.
  return WholeNumber(value.substr(0, colon), &device) &&
         WholeNumber(value.substr(colon + 1), &inode) && device == out.device && inode == out.inode;
}
