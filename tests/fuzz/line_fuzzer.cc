// Fuzz target: the line scanner, and the copies of what it scans.
//
// Input: a header of 9 bytes, then the bytes of a log.
//   0  head limit of the scanner (0..255)
//   1  start of the scanned range, taken modulo (log size + 1)
//   2  end of the range: below 0x80, that many bytes before the end of the
//      log (at most down to the start); from 0x80 on, (byte - 0x7F) bytes
//      past the end of the log, which must end in a read error
//   3  flags: bits 0-1 unused;
//      bit 2 put a long run of one byte into the log (see 6 to 8); bit 3
//      give the output writer a small buffer (byte 5)
//   4  size of the pieces handed to the output writer (0: one piece per line)
//   5  buffer size of the output writer when bit 3 is set: byte + 1
//      (bytes 4 and 5 count units of 4 KiB when the long run is put in)
//   6  the run's length: the scanner's block size - 8 + (byte & 15), so that
//      lines just shorter and longer than the block are reached
//   7  the run's byte (an LF is taken as 'x')
//   8  where the run goes: (byte / 256) of the way into the log
//
// Checked: the lines follow one another without gap or overlap and cover
// the range; a line holds at most one LF, at its end, and only the last may
// lack it; a whole line's text is its bytes without LF and the CR before
// it; the head of a long line is a prefix of the line at least as long as
// the head limit; the scan ends in a read error (ENODATA) exactly when the
// range runs past the file. The raw bytes of the lines appended to a writer, and the
// range copied with CopyFrom, each give exactly the bytes of the range.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "fuzz_check.h"
#include "platform/posix_env.h"
#include "textio/block_size.h"
#include "textio/buffered_writer.h"
#include "textio/line_scanner.h"
#include "textio/raw_text.h"

namespace {

constexpr size_t kHeader = 9;

int NewFile(const char* name) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "memfd_create");
  return fd;
}

void Reset(int fd) {
  FUZZ_CHECK(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0, "emptying a file");
}

std::string Contents(int fd) {
  off_t size = lseek(fd, 0, SEEK_END);
  std::string text(static_cast<size_t>(size), '\0');
  FUZZ_CHECK(pread(fd, text.data(), text.size(), 0) == size, "reading a file back");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  os::PosixEnv env;
  static const int log_fd = NewFile("log");
  static const int lines_fd = NewFile("lines-out");
  static const int copy_fd = NewFile("copy-out");
  if (size < kHeader) return 0;

  const size_t head_limit = data[0];
  const uint8_t flags = data[3];
  // With the long run, pieces and buffer are counted in 4 KiB, so that a
  // mebibyte is not written a byte at a time.
  const size_t unit = (flags & 4) ? 4096 : 1;
  const size_t piece = data[4] * unit;
  const size_t writer_buffer = (flags & 8) ? (size_t{data[5]} + 1) * unit : textio::kBlockSize;

  std::string log(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
  if (flags & 4) {
    size_t run = textio::kBlockSize - 8 + (data[6] & 15);
    char byte = data[7] == '\n' ? 'x' : static_cast<char>(data[7]);
    log.insert(log.size() * data[8] / 256, run, byte);
  }
  const int64_t length = static_cast<int64_t>(log.size());
  const int64_t begin = data[1] % (length + 1);
  const int64_t end = data[2] < 0x80 ? length - std::min<int64_t>(data[2], length - begin)
                                     : length + (data[2] - 0x7F);
  const bool past_file = end > length;

  Reset(log_fd);
  FUZZ_CHECK(pwrite(log_fd, log.data(), log.size(), 0) == length, "writing the log");

  Reset(lines_fd);
  textio::BufferedWriter lines_out(env, lines_fd, writer_buffer);

  textio::LineScanner scanner(env, log_fd, begin, end, head_limit);
  textio::ScannedLine line;
  textio::LineScanner::Status status;
  int64_t at = begin;
  while ((status = scanner.Next(&line)) == textio::LineScanner::Status::kLine) {
    FUZZ_CHECK(line.offset == at, "a gap or an overlap between lines");
    FUZZ_CHECK(line.end > line.offset, "an empty line");
    FUZZ_CHECK(line.end <= std::min(end, length), "a line past the range or the file");
    std::string_view raw(log.data() + line.offset, static_cast<size_t>(line.end - line.offset));
    size_t lf = raw.find('\n');
    if (line.has_line_feed) {
      FUZZ_CHECK(lf == raw.size() - 1, "a line that does not end at its first LF");
    } else {
      FUZZ_CHECK(lf == std::string_view::npos, "a line without line feed holds an LF");
      FUZZ_CHECK(line.end == end, "a line without line feed before the end of the range");
    }
    FUZZ_CHECK(line.text.find('\n') == std::string_view::npos, "an LF in a line's text");
    std::string_view whole = raw.substr(0, raw.size() - (line.has_line_feed ? 1 : 0));
    if (line.has_line_feed && !whole.empty() && whole.back() == '\r') whole.remove_suffix(1);
    if (line.complete) {
      FUZZ_CHECK(line.text == whole, "the text of a whole line");
    } else {
      FUZZ_CHECK(raw.size() > head_limit, "a short line given only as its head");
      FUZZ_CHECK(line.text.size() >= std::min(head_limit, whole.size()), "a head too short");
      FUZZ_CHECK(raw.substr(0, line.text.size()) == line.text, "a head that is no prefix");
    }
    size_t step = piece == 0 ? raw.size() : piece;
    for (size_t i = 0; i < raw.size(); i += step) {
      lines_out.Append(raw.data() + i, std::min(step, raw.size() - i));
    }
    at = line.end;
  }
  FUZZ_CHECK((status == textio::LineScanner::Status::kReadError) == past_file,
             "a read error exactly when the range runs past the file");
  FUZZ_CHECK(!past_file || scanner.error() == ENODATA, "a range past the file is no ENODATA");

  textio::Scratch scratch;
  Reset(copy_fd);
  textio::BufferedWriter copy_out(env, copy_fd, writer_buffer);
  os::Status copied = copy_out.CopyFrom(log_fd, begin, end, scratch);
  FUZZ_CHECK(copied.ok() == !past_file, "CopyFrom fails exactly when the range runs past the file");
  FUZZ_CHECK(copied.ok() || copied.error() == ENODATA, "CopyFrom past the file is no ENODATA");
  if (past_file) return 0;

  FUZZ_CHECK(at == end, "the lines do not reach the end of the range");
  std::string_view range(log.data() + begin, static_cast<size_t>(end - begin));
  for (auto [out, fd] : {std::tuple{&lines_out, lines_fd}, std::tuple{&copy_out, copy_fd}}) {
    FUZZ_CHECK(out->Flush(), "writing the output");
    std::string output = Contents(fd);
    FUZZ_CHECK(out->size() == static_cast<int64_t>(output.size()), "bytes accepted and written");
    FUZZ_CHECK(output == range, "the output is not the range byte for byte");
  }
  return 0;
}
