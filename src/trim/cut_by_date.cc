#include "trim/cut_by_date.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "common/console.h"
#include "dates/keep_date.h"
#include "dates/pattern_hint.h"
#include "dates/read_date.h"
#include "platform/env.h"
#include "textio/line_scanner.h"
#include "textio/raw_text.h"
#include "trim/anchored_line.h"
#include "trim/date_messages.h"
#include "trim/statistics.h"
#include "trim/trim_job.h"

namespace trim {

namespace {

// How much of a line the prefix test and the date fields need: the prefix,
// the columns of the pattern's shape, and room for a number after the last
// column.
size_t HeadLimit(const dates::DateLayout& layout) {
  int64_t column = std::max({int64_t{0}, int64_t{layout.DayOffset}, int64_t{layout.MonthOffset},
                             int64_t{layout.YearOffset}});
  for (const dates::ColumnCheck& check : layout.DatedShape)
    column = std::max<int64_t>(column, check.column);
  return std::max<size_t>(layout.DateRecognizeStr.size(), static_cast<size_t>(column)) + 64 * 1024;
}

// A line whose bytes before its line feed are none or a single CR (the
// scanner leaves that CR out of the text).
bool IsBlank(const textio::ScannedLine& line) {
  return line.complete && line.has_line_feed && line.text.empty();
}

// Whether a line that is not blank, given from its anchor on, opens a
// dated block: every such line when every line carries a date, else one
// that begins with the prefix (or has the shape of the pattern).
bool IsDated(const textio::ScannedLine& anchored, const dates::DateLayout& layout) {
  return layout.DateJedeZeile || dates::BeginsDatedBlock(anchored.text, layout);
}

// How many leading bytes of a line decide whether it opens a dated block
// (when not every line carries a date): the prefix, or the columns of the
// pattern's shape.
size_t DatedBy(const dates::DateLayout& layout) {
  if (layout.DatedShape.empty()) return layout.DateRecognizeStr.size();
  size_t end = 0;
  for (const dates::ColumnCheck& check : layout.DatedShape) {
    end = std::max(end, static_cast<size_t>(check.column) + 1);
  }
  return end;
}

// Whether `date` lies from `first` to `last`, by calendar day.
bool Within(const dates::Datum& date, const dates::Datum& first, const dates::Datum& last) {
  return !dates::Newer(first, date) && !dates::Newer(date, last);
}

// Reads a line's date; for a month name that is not known it prints the
// month message, with the rest of a line of which only the head is at hand
// read from the log. None when the date is unreadable.
std::optional<dates::Datum> DateOf(os::Env& env, const textio::ScannedLine& line, int fd,
                                   const dates::DateLayout& layout, const dates::Datum& AktDate) {
  dates::DateReading reading = dates::ReadDate(line.text, line.has_line_feed, layout, AktDate);
  if (reading.unknown_month) {
    std::function<void()> rest;
    if (!line.complete) rest = [&] { SayRestOfLine(env, fd, line); };
    SayMonthNotReadable(*reading.unknown_month, rest);
  }
  return reading.date;
}

}  // namespace

void DatesChooser::Begin() {
  const int64_t now = env_.Now();
  AktDate_ = dates::GetKeepDate(env_, 0, now);
  KeepDate_ = dates::GetKeepDate(env_, days_, now);
  StartOfNewLog_ = dates::GetKeepDate(
      env_, static_cast<int32_t>(std::max<int64_t>(int64_t{days_} - 1, INT32_MIN)), now);
  begun_ = true;
}

void DatesChooser::Describe(TrimReport& report) const {
  if (begun_) report.oldest_kept = StartOfNewLog_;
  report.first_date = first_date_;
  report.last_date = last_date_;
}

Choice DatesChooser::Choose(const LogView& log, KeptPart& part) {
  const dates::DateLayout& layout = layout_;
  const dates::Datum& AktDate = AktDate_;
  const dates::Datum& KeepDate = KeepDate_;
  const dates::Datum& StartOfNewLog = StartOfNewLog_;
  const int fd = log.fd;
  const int64_t end = log.size;
  const size_t head_limit = HeadLimit(layout);
  using Status = textio::LineScanner::Status;

  // The first dated line.
  textio::ScannedLine line;
  Status status;
  dates::Datum StartOfLogDate;
  {
    textio::LineScanner search(env_, fd, 0, end, head_limit);
    AnchoredLines anchors(env_, fd, layout, head_limit);
    int64_t number = 0;
    std::optional<textio::ScannedLine> anchored;
    while ((status = search.Next(&line)) == Status::kLine) {
      ++number;
      if (IsBlank(line) && layout.DateJedeZeile) continue;
      os::Result<std::optional<textio::ScannedLine>> found = anchors.From(line);
      if (!found.ok()) return Choice::ReadFailed(found.error());
      anchored = *found;
      if (!anchored) {
        if (!layout.DateJedeZeile) continue;
        SayUndatedLine(number, line);  // a line without the anchor has no date
        return Choice::DateUnreadable();
      }
      if (IsDated(*anchored, layout)) break;
    }
    if (status == Status::kReadError) return Choice::ReadFailed(search.error());
    if (status == Status::kEnd) {
      if (number > 0) {
        SayNoDatedLine(layout);
        return Choice::DateUnreadable();
      }
      PrintLinePackRate(0, 0);  // an empty log: nothing to date, nothing to cut
      return Choice::Kept(false, {.unit = TrimFigures::Unit::kLines, .total = 0, .cut = 0});
    }
    std::optional<dates::Datum> first =
        DateOf(env_, *anchored, fd, layout, AktDate);  // while it is at hand
    if (!first) {
      SayUndatedLine(number, line,
                     dates::PatternThatReads(line.text, line.has_line_feed, layout, AktDate));
      return Choice::DateUnreadable();
    }
    StartOfLogDate = *first;
    first_date_ = StartOfLogDate;
  }
  PrintDateLine("Start des LogFiles                    ", StartOfLogDate);
  PrintDateLine("Ältester Tag im komprimierten LogFile ", StartOfNewLog);

  // A date is kept from the oldest day kept on; without a year in the
  // pattern, dates after tomorrow were read as last year's already.
  const bool has_year = layout.YearOffset != -1;
  const dates::Datum Tomorrow = dates::NextDay(AktDate);
  auto kept = [&](const dates::Datum& date) {
    return dates::Newer(date, KeepDate) && (has_year || !dates::Newer(date, Tomorrow));
  };

  // The main pass. Kept lines are copied in runs of consecutive lines.
  dates::Datum LogDate = StartOfLogDate;
  bool LastLineEmpty = true;
  bool LastLineKilled = true;
  int64_t LinesTotal = 0;
  int64_t LinesCutOut = 0;
  int64_t run_start = -1;
  int64_t kept_from = -1;
  // The bytes that decided the last date read, from the anchor on (from
  // the line's start without an anchor): a dated line whose text from its
  // anchor begins with them has that date.
  char date_head[256];
  size_t date_span = dates::kNoDateSpan;
  // The same from the line's start, its anchor included (LineDateSpan).
  char line_head[256];
  size_t line_span = dates::kNoDateSpan;
  // Whether a line that begins with line_head is a dated line with that
  // date whatever else it holds, so that such lines can be passed over by
  // their first bytes alone: line_head is not empty, holds no line end, and
  // holds what decides that a line is dated (the prefix, or every column
  // of the pattern's shape).
  bool head_decides = false;
  const size_t dated_by = DatedBy(layout);
  bool keep_date = kept(LogDate);
  textio::Scratch scratch;
  textio::LineScanner scan(env_, fd, 0, end, head_limit);
  AnchoredLines anchors(env_, fd, layout, head_limit);
  while ((status = scan.Next(&line)) == Status::kLine) {
    ++LinesTotal;
    bool keep;
    bool dated = false;
    if (IsBlank(line)) {
      keep = !LastLineKilled && !LastLineEmpty;
      LastLineEmpty = true;
    } else {
      LastLineEmpty = false;
      os::Result<std::optional<textio::ScannedLine>> found = anchors.From(line);
      if (!found.ok()) return Choice::ReadFailed(found.error());
      const std::optional<textio::ScannedLine>& anchored = *found;
      if (!anchored && layout.DateJedeZeile) {
        SayUndatedLine(LinesTotal, line);  // a line without the anchor has no date
        return Choice::DateUnreadable();
      }
      if (anchored && IsDated(*anchored, layout)) {
        // A line whose text from the anchor on begins with the bytes that
        // decided the last date read has that date; only other lines are
        // read.
        const std::string_view text = anchored->text;
        if (date_span == dates::kNoDateSpan || text.size() < date_span ||
            !textio::SameBytes(text.data(), date_head, date_span)) {
          std::optional<dates::Datum> date = DateOf(env_, *anchored, fd, layout, AktDate);
          if (!date) {
            SayUndatedLine(LinesTotal, line,
                           dates::PatternThatReads(line.text, line.has_line_feed, layout, AktDate));
            return Choice::DateUnreadable();
          }
          LogDate = *date;
          keep_date = kept(LogDate);
          date_span = dates::DateSpan(text, layout);
          if (date_span > sizeof date_head) date_span = dates::kNoDateSpan;
          if (date_span != dates::kNoDateSpan) std::memcpy(date_head, text.data(), date_span);
          // The line's own span counts from its start, which the scanner
          // holds up to the anchor unless the anchor is the line's start.
          const size_t at = static_cast<size_t>(anchored->offset - line.offset);
          line_span = dates::kNoDateSpan;
          if (line.complete || at == 0) line_span = dates::LineDateSpan(line.text, at, layout);
          if (line_span > sizeof line_head) line_span = dates::kNoDateSpan;
          if (line_span != dates::kNoDateSpan) std::memcpy(line_head, line.text.data(), line_span);
          head_decides = line_span != dates::kNoDateSpan && line_span > 0 &&
                         (layout.DateJedeZeile || line_span >= at + dated_by) &&
                         std::memchr(line_head, '\n', line_span) == nullptr &&
                         std::memchr(line_head, '\r', line_span) == nullptr;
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
        part.KeepsFrom(kept_from);
      }
      LastLineKilled = false;
    } else {
      if (run_start >= 0) {
        os::Status copied = part.Keep(run_start, line.offset, scratch);
        if (!copied.ok()) return Choice::ReadFailed(copied.error());
      }
      run_start = -1;
      ++LinesCutOut;
      LastLineKilled = true;
    }
    // The lines after a dated one that begin with the same date bytes are
    // dated lines of the same date: kept or cut like it, and only counted.
    if (dated && head_decides) {
      int64_t same = scan.PassLinesStartingWith(line_head, line_span);
      LinesTotal += same;
      if (!keep) LinesCutOut += same;
    }
  }
  if (status == Status::kReadError) return Choice::ReadFailed(scan.error());
  if (run_start >= 0) {
    os::Status copied = part.Keep(run_start, end, scratch);
    if (!copied.ok()) return Choice::ReadFailed(copied.error());
  }
  PrintDateLine("Letzter Tag im alten LogFile          ", LogDate);
  last_date_ = LogDate;
  PrintLinePackRate(LinesCutOut, LinesTotal);
  // A log written to on a day that is kept must hold a line of that day; a
  // pattern that cuts every line of it reads the dates wrongly.
  const std::optional<dates::Datum> modified = dates::LocalDateAt(env_, log.modified);
  if (LinesCutOut == LinesTotal && LinesTotal > 0 && modified &&
      Within(*modified, StartOfNewLog, AktDate)) {
    common::SayDetail("alle Zeilen wären gelöscht, doch das LogFile wurde am " +
                      DateText(*modified) +
                      " geändert: das Datumsformat liest die Daten wohl falsch; nichts gelöscht");
    return Choice::DateUnreadable();
  }
  return Choice::Kept(LinesCutOut > 0,
                      {.unit = TrimFigures::Unit::kLines, .total = LinesTotal, .cut = LinesCutOut});
}

TrimOutcome CutItByDate(os::Env& env, std::string_view FileName, int32_t Days,
                        const dates::DateLayout& layout, RunMode mode, WriterLook& writers,
                        const ArchiveTarget& archive) {
  DatesChooser chooser(env, Days, layout);
  TrimJob job(env, FileName, {.remove_after_open_failure = false, .final_deletion_is_fatal = true},
              mode, writers, archive);
  return job.Run(chooser);
}

}  // namespace trim
