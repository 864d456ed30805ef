#include "trim/cut_by_date.h"

#include <algorithm>
#include <cstring>

#include "common/console.h"
#include "dates/read_date.h"
#include "platform/file_system.h"
#include "textio/line_scanner.h"
#include "textio/raw_text.h"
#include "trim/statistics.h"
#include "trim/trim_job.h"

namespace {

// How much of a line the prefix test and the date fields need: the prefix,
// and room for a number after the last column.
size_t HeadLimit(const DateLayout& layout) {
  int64_t column = std::max({int64_t{0}, int64_t{layout.DayOffset}, int64_t{layout.MonthOffset},
                             int64_t{layout.YearOffset}});
  return std::max<size_t>(layout.DateRecognizeStr.size(), static_cast<size_t>(column)) + 64 * 1024;
}

bool IsBlank(const textio::ScannedLine& line) {
  return line.complete && line.has_line_feed && line.text.empty();
}

bool StartsWithPrefix(const textio::ScannedLine& line, const DateLayout& layout) {
  const std::string& prefix = layout.DateRecognizeStr;
  return line.text.size() >= prefix.size() &&
         textio::SameBytes(line.text.data(), prefix.data(), prefix.size());
}

// A line that is not blank and, unless every line carries a date, begins
// with the recognition prefix.
bool IsDated(const textio::ScannedLine& line, const DateLayout& layout) {
  if (IsBlank(line)) return false;
  return layout.DateJedeZeile == TRUE || StartsWithPrefix(line, layout);
}

// Reads a line's date; for a line of which only the head is at hand the
// month message is given the rest of the line from the log.
Datum DateOf(const textio::ScannedLine& line, int fd, const DateLayout& layout,
             const Datum& AktDate) {
  if (line.complete) return ReadDate(line.text, line.has_line_feed, layout, AktDate);
  RestOfLineWriter rest = [&] {
    textio::Scratch scratch;
    int64_t at = line.offset + static_cast<int64_t>(line.text.size());
    int64_t stop = line.end - (line.has_line_feed ? 1 : 0);
    while (at < stop) {
      size_t n = static_cast<size_t>(std::min<int64_t>(stop - at, scratch.size()));
      int64_t got = os::ReadAt(fd, scratch.data(), n, at);
      if (got <= 0) break;
      std::string_view part(scratch.data(), static_cast<size_t>(got));
      at += got;
      // A CR right before the line feed belongs to the line end.
      if (at == stop && line.has_line_feed && !part.empty() && part.back() == '\r') {
        part.remove_suffix(1);
      }
      Say(part);
    }
  };
  return ReadDate(line.text, line.has_line_feed, layout, AktDate, &rest);
}

}  // namespace

int32_t CutItByDate(std::string_view FileName, int32_t Days, const DateLayout& layout,
                    Clock clock) {
  TrimJob job(FileName, {.remove_after_open_failure = false, .final_deletion_is_fatal = true});
  int32_t rc = job.Announce();
  if (rc != kDone) return rc;
  const Datum AktDate = GetKeepDate(0, clock);
  const Datum KeepDate = GetKeepDate(Days, clock);
  const Datum StartOfNewLog =
      GetKeepDate(static_cast<int32_t>(std::max<int64_t>(int64_t{Days} - 1, INT32_MIN)), clock);
  rc = job.OpenFiles();
  if (rc != kDone) return rc;

  const int fd = job.log_fd();
  const int64_t end = job.log_size();
  const size_t head_limit = HeadLimit(layout);
  using Status = textio::LineScanner::Status;

  // The first dated line.
  textio::ScannedLine line;
  Status status;
  Datum StartOfLogDate;
  {
    textio::LineScanner search(fd, 0, end, head_limit);
    bool any_line = false;
    while ((status = search.Next(&line)) == Status::kLine) {
      any_line = true;
      // Every line passes the search with an empty prefix, a blank one too.
      if (layout.DateJedeZeile == TRUE ? !IsBlank(line) : StartsWithPrefix(line, layout)) break;
    }
    if (status == Status::kReadError) return job.ReadFailed();
    if (status == Status::kEnd) {
      if (any_line) return job.Abort(kDateUnreadable);
      PrintLinePackRate(0, 0);  // an empty log: nothing to date, nothing to cut
      return job.Finish(false);
    }
    StartOfLogDate = DateOf(line, fd, layout, AktDate);  // while the line is at hand
  }
  if (StartOfLogDate.tm_mon < 0) return job.Abort(kDateUnreadable);
  PrintDateLine("Start des LogFiles                    ", StartOfLogDate);
  PrintDateLine("Ältester Tag im komprimierten LogFile ", StartOfNewLog);

  // The main pass. Kept lines are copied in runs of consecutive lines.
  const bool has_year = layout.YearOffset != -1;
  Datum LogDate = StartOfLogDate;
  bool LastLineEmpty = true;
  bool LastLineKilled = true;
  int64_t LinesTotal = 0;
  int64_t LinesCutOut = 0;
  int64_t run_start = -1;
  int64_t kept_from = -1;
  constexpr size_t kNoSpan = static_cast<size_t>(-1);
  char date_head[256];
  size_t date_span = kNoSpan;
  // Whether a line that begins with date_head is a dated line with that
  // date whatever else it holds, so that such lines can be passed over by
  // their first bytes alone: date_head is not empty, holds no line end, and
  // holds the prefix that dated lines begin with.
  bool head_decides = false;
  bool keep_date =
      Newer(LogDate, KeepDate) == TRUE && (has_year || Newer(LogDate, AktDate) == FALSE);
  textio::Scratch scratch;
  textio::LineScanner scan(fd, 0, end, head_limit);
  while ((status = scan.Next(&line)) == Status::kLine) {
    ++LinesTotal;
    bool keep;
    bool dated = false;
    if (IsBlank(line)) {
      keep = !LastLineKilled && !LastLineEmpty;
      LastLineEmpty = true;
    } else {
      LastLineEmpty = false;
      if (IsDated(line, layout)) {
        // A line that begins with the bytes that decided the last date read
        // has that date; only other lines are read.
        if (date_span == kNoSpan || line.text.size() < date_span ||
            !textio::SameBytes(line.text.data(), date_head, date_span)) {
          LogDate = DateOf(line, fd, layout, AktDate);
          if (LogDate.tm_mon < 0) return job.Abort(kDateUnreadable);
          keep_date =
              Newer(LogDate, KeepDate) == TRUE && (has_year || Newer(LogDate, AktDate) == FALSE);
          date_span = DateSpan(line.text, layout);
          if (date_span > sizeof date_head) date_span = kNoSpan;
          if (date_span != kNoSpan) std::memcpy(date_head, line.text.data(), date_span);
          head_decides =
              date_span != kNoSpan && date_span > 0 &&
              (layout.DateJedeZeile == TRUE || date_span >= layout.DateRecognizeStr.size()) &&
              std::memchr(date_head, '\n', date_span) == nullptr &&
              std::memchr(date_head, '\r', date_span) == nullptr;
        }
        dated = true;
      }
      keep = keep_date;
    }
    if (keep) {
      if (run_start < 0) run_start = line.offset;
      if (kept_from < 0) {
        kept_from = line.offset;
        // The work file is synced only when it grows past this offset;
        // below that the device need not be started on it.
        job.writer().set_write_behind_past(kept_from);
      }
      LastLineKilled = false;
    } else {
      if (run_start >= 0 && !job.writer().CopyFrom(fd, run_start, line.offset, scratch)) {
        return job.ReadFailed();
      }
      run_start = -1;
      ++LinesCutOut;
      LastLineKilled = true;
    }
    // The lines after a dated one that begin with the same date bytes are
    // dated lines of the same date: kept or cut like it, and only counted.
    if (dated && head_decides) {
      int64_t same = scan.PassLinesStartingWith(date_head, date_span);
      LinesTotal += same;
      if (!keep) LinesCutOut += same;
    }
  }
  if (status == Status::kReadError) return job.ReadFailed();
  if (run_start >= 0 && !job.writer().CopyFrom(fd, run_start, end, scratch)) {
    return job.ReadFailed();
  }
  job.set_kept_from(kept_from >= 0 ? kept_from : end);
  PrintDateLine("Letzter Tag im alten LogFile          ", LogDate);
  PrintLinePackRate(LinesCutOut, LinesTotal);
  return job.Finish(LinesCutOut > 0);
}
