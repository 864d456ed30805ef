// Fuzz target: compiling a date pattern and reading the dates of log lines.
//
// Input: text split at its LFs. The first line is a date pattern, the
// second another one, compiled after the first into the same layout (so
// that columns a pattern does not set are carried over); the lines after
// them are log lines, each without its line end (a CR before the LF is
// dropped, as the line scanner does), and the last one has no line feed
// when the input does not end with LF.
//
// Checked against plain models of the contracts: the layout each compile
// gives (with the anchor of a pattern that begins with %*), the character
// named for a bad directive, where the anchor first occurs in every line,
// the day, month and year of every line, read from there, for two
// reference dates, that a line that begins with the leading bytes that
// decide a line's date (LineDateSpan) has its anchor at the same place and
// the same date, the date trimmer's month message for
// a month name that is not known (standard output is captured), and that a
// line given only as its head with the rest written by the caller finds the
// same bad month name and shows the same message.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "dates/date_layout.h"
#include "dates/read_date.h"
#include "fuzz_check.h"
#include "trim/date_messages.h"

namespace {

// Standard output goes to an anonymous file; each capture empties it first.
void BeginCapture() {
  std::fflush(stdout);
  FUZZ_CHECK(ftruncate(STDOUT_FILENO, 0) == 0, "emptying the captured output");
  FUZZ_CHECK(lseek(STDOUT_FILENO, 0, SEEK_SET) == 0, "rewinding the captured output");
}

std::string EndCapture() {
  std::fflush(stdout);
  off_t size = lseek(STDOUT_FILENO, 0, SEEK_CUR);
  std::string text(static_cast<size_t>(size), '\0');
  FUZZ_CHECK(pread(STDOUT_FILENO, text.data(), text.size(), 0) == size, "reading the output");
  return text;
}

int32_t Clamp(long long value) {
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

struct ModelLayout {
  std::string anchor;
  std::string prefix;
  int32_t day = 0;
  int32_t month = 0;
  int32_t year = 0;
  bool num_month = false;
  bool long_year = false;
};

// Every directive stands for two columns, every other character for one,
// counted after the %* and its anchor that may open the pattern. False on a
// bad directive, with the character after its '%' ('\0' at the end of the
// pattern) in `bad`: a %* anywhere else, or with no text before the next
// '%', is one.
bool ModelCompile(std::string_view pattern, ModelLayout& m, char* bad) {
  m.anchor.clear();
  if (pattern.size() >= 2 && pattern[0] == '%' && pattern[1] == '*') {
    pattern = pattern.substr(2);
    while (m.anchor.size() < pattern.size() && pattern[m.anchor.size()] != '%') {
      m.anchor += pattern[m.anchor.size()];
    }
    if (m.anchor.empty()) {
      *bad = '*';
      return false;
    }
  }
  m.prefix = std::string(pattern.substr(0, pattern.find(' ')));
  m.year = -1;
  m.long_year = false;
  int32_t column = 0;
  for (size_t i = 0; i < pattern.size(); ++i, ++column) {
    if (pattern[i] != '%') continue;
    if (i + 1 == pattern.size()) {
      *bad = '\0';
      return false;
    }
    *bad = pattern[i + 1];
    switch (pattern[++i]) {
      case 'd':
        m.day = column;
        break;
      case 'm':
        m.month = column, m.num_month = true;
        break;
      case 'M':
        m.month = column, m.num_month = false;
        break;
      case 'y':
        m.year = column, m.long_year = false;
        break;
      case 'Y':
        m.year = column, m.long_year = true;
        break;
      default:
        return false;
    }
    ++column;
  }
  return true;
}

void CheckLayout(const DateLayout& layout, const ModelLayout& m) {
  FUZZ_CHECK(layout.Anchor == m.anchor, "anchor");
  FUZZ_CHECK(layout.DateRecognizeStr == m.prefix, "recognition prefix");
  FUZZ_CHECK(layout.DayOffset == m.day, "day column");
  FUZZ_CHECK(layout.MonthOffset == m.month, "month column");
  FUZZ_CHECK(layout.YearOffset == m.year, "year column");
  FUZZ_CHECK(layout.NumMonth == m.num_month, "month kind");
  FUZZ_CHECK(layout.LongYear == m.long_year, "year width");
  FUZZ_CHECK(!layout.LongYear || layout.YearOffset != -1, "a long year without a column");
}

// The number at a column as strtoll reads it in base 10; 0 for a column at
// or past the end of the text.
int32_t ModelNumber(std::string_view text, int64_t column) {
  if (column < 0 || static_cast<uint64_t>(column) >= text.size()) return 0;
  std::string field(text.substr(static_cast<size_t>(column)));
  return Clamp(std::strtoll(field.c_str(), nullptr, 10));
}

int32_t ModelMonthName(std::string_view field) {
  static const std::map<std::string, int32_t> kNames = {
      {"jan", 1},  {"feb", 2},  {"mar", 3},  {"apr", 4},  {"may", 5},
      {"mai", 5},  {"jun", 6},  {"jul", 7},  {"aug", 8},  {"sep", 9},
      {"oct", 10}, {"okt", 10}, {"nov", 11}, {"dec", 12}, {"dez", 12},
  };
  if (field.size() < 3) return -1;
  std::string key(field.substr(0, 3));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto it = kNames.find(key);
  return it == kNames.end() ? -1 : it->second;
}

std::string MonthMessage(std::string_view shown, bool line_feed) {
  return "Fehlerhafte Datumsangabe:" + std::string(shown) + (line_feed ? "\n" : "") +
         " ! Konnte Monat nicht entziffern ! Abbruch ...\n";
}

struct ModelDate {
  bool readable = true;
  int32_t day = 0;
  int32_t month = 1;  // 1..12 when readable
  long long year = 1900;
  std::string output;
};

ModelDate ModelRead(std::string_view text, bool has_line_feed, const ModelLayout& m,
                    const Datum& reference) {
  ModelDate date;
  if (text.empty() && !has_line_feed) return date;  // day 0 of January 1900
  date.day = ModelNumber(text, m.day);
  if (m.num_month) {
    date.month = ModelNumber(text, m.month);
  } else {
    std::string_view field =
        static_cast<size_t>(m.month) < text.size() ? text.substr(m.month) : std::string_view();
    int32_t number = ModelMonthName(field);
    if (number < 0) {
      bool on_line = static_cast<size_t>(m.month) <= text.size();
      date.output = MonthMessage(field, has_line_feed && on_line);
    }
    date.month = number;
  }
  if (m.year == -1) {
    // Tomorrow by the C library's calendar.
    struct tm next {};
    next.tm_year = static_cast<int>(reference.year - 1900);
    next.tm_mon = reference.month - 1;
    next.tm_mday = reference.day + 1;
    next.tm_hour = 12;
    time_t t = timegm(&next);
    gmtime_r(&t, &next);
    bool later =
        date.month > reference.month || (date.month == reference.month && date.day > reference.day);
    if (date.month == next.tm_mon + 1 && date.day == next.tm_mday) {
      date.year = next.tm_year + 1900LL;
    } else {
      date.year = later ? reference.year - 1 : reference.year;
    }
  } else {
    int32_t year = ModelNumber(text, m.year);
    if (m.long_year) {
      // Years are held as 32-bit counts from 1900.
      date.year = Clamp(static_cast<long long>(year) - 1900) + 1900LL;
    } else {
      date.year = (year >= 0 && year <= 68) ? year + 2000LL : year + 1900LL;
    }
  }
  date.readable = date.day >= 1 && date.day <= 31 && date.month >= 1 && date.month <= 12;
  return date;
}

Datum Reference(int32_t day, int32_t month, int64_t year) {
  return Datum{.day = day, .month = month, .year = year};
}

// Where the anchor first occurs in `line`, compared byte by byte at every
// position; 0 without an anchor, npos when the line does not hold it.
size_t ModelAnchorAt(std::string_view line, const std::string& anchor) {
  for (size_t at = 0; at + anchor.size() <= line.size(); ++at) {
    size_t i = 0;
    while (i < anchor.size() && line[at + i] == anchor[i]) ++i;
    if (i == anchor.size()) return at;
  }
  return std::string_view::npos;
}

void CheckLine(std::string_view line, bool has_line_feed, const DateLayout& layout,
               const ModelLayout& m) {
  const size_t at = ModelAnchorAt(line, m.anchor);
  FUZZ_CHECK(AnchorAt(line, layout) == at, "where the anchor first occurs");
  if (at == std::string_view::npos) return;  // no date to read
  // The columns count from the anchor.
  const std::string_view text = line.substr(at);
  const Datum references[] = {Reference(15, 3, 1994), Reference(31, 12, 2030)};

  // A line that begins with the bytes that decide this line's date.
  const size_t span = LineDateSpan(line, at, layout);
  if (span != kNoDateSpan) {
    FUZZ_CHECK(span <= line.size(), "the date span lies in the line");
    const std::optional<Datum> date = ReadDate(text, has_line_feed, layout, references[0]).date;
    for (std::string_view rest : {"", "0", "9x", "\t\r", ".M"}) {
      const std::string other = std::string(line.substr(0, span)) + std::string(rest);
      FUZZ_CHECK(AnchorAt(other, layout) == at, "the anchor of a line that shares the span");
      if (!date) continue;  // an unreadable date is never reused
      BeginCapture();
      const std::optional<Datum> other_date =
          ReadDate(std::string_view(other).substr(at), true, layout, references[0]).date;
      EndCapture();
      FUZZ_CHECK(other_date == date, "the date of a line that shares the span");
    }
  }

  for (const Datum& reference : references) {
    BeginCapture();
    DateReading reading = ReadDate(text, has_line_feed, layout, reference);
    if (reading.unknown_month) SayMonthNotReadable(*reading.unknown_month, nullptr);
    std::string output = EndCapture();
    const std::optional<Datum>& date = reading.date;
    ModelDate expected = ModelRead(text, has_line_feed, m, reference);
    FUZZ_CHECK(date.has_value() == expected.readable, "readable");
    if (date) {
      FUZZ_CHECK(date->day == expected.day, "day");
      FUZZ_CHECK(date->month == expected.month, "month");
      FUZZ_CHECK(date->year == expected.year, "year");
    }
    FUZZ_CHECK(output == expected.output, "console output of the date read");
  }

  // The same line with only its head at hand, the rest written by the caller.
  if (m.num_month || text.size() <= static_cast<size_t>(m.month) + 3) return;
  std::string_view head = text.substr(0, static_cast<size_t>(m.month) + 3);
  bool rest_written = false;
  auto rest = [&] {
    rest_written = true;
    Say(text.substr(head.size()));
  };
  BeginCapture();
  DateReading whole = ReadDate(text, has_line_feed, layout, references[0]);
  if (whole.unknown_month) SayMonthNotReadable(*whole.unknown_month, nullptr);
  std::string whole_output = EndCapture();
  BeginCapture();
  DateReading from_head = ReadDate(head, has_line_feed, layout, references[0]);
  if (from_head.unknown_month) SayMonthNotReadable(*from_head.unknown_month, rest);
  std::string head_output = EndCapture();
  // The head may end before the day or the year, so only the month name is
  // compared: a bad one is found from the head as from the whole line.
  const bool bad_name = ModelMonthName(text.substr(static_cast<size_t>(m.month))) < 0;
  FUZZ_CHECK(from_head.unknown_month.has_value() == bad_name &&
                 whole.unknown_month.has_value() == bad_name,
             "a bad month name from the head of a line");
  FUZZ_CHECK(!bad_name || (!from_head.date && !whole.date), "a bad month name gives no date");
  FUZZ_CHECK(head_output == whole_output, "month message from the head of a line");
  FUZZ_CHECK(rest_written == bad_name, "rest of the line written exactly on a bad month name");
}

std::vector<std::string_view> SplitLines(std::string_view input) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t lf = input.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(input.substr(start));
      return lines;
    }
    lines.push_back(input.substr(start, lf - start));
    start = lf + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int capture = memfd_create("captured-stdout", MFD_CLOEXEC);
  FUZZ_CHECK(capture >= 0 && dup2(capture, STDOUT_FILENO) == STDOUT_FILENO, "capturing stdout");
  close(capture);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines = SplitLines(input);
  // The last element is the text after the last LF: a line without line
  // feed, or nothing.
  const bool ends_with_lf = lines.back().empty();

  DateLayout layout;
  ModelLayout model;
  for (size_t i = 0; i < 2 && i < lines.size(); ++i) {
    BeginCapture();
    char bad = 'x';
    bool compiled = ParseDateInfo(lines[i], layout, &bad);
    std::string output = EndCapture();
    char model_bad = 'y';
    bool expected = ModelCompile(lines[i], model, &model_bad);
    FUZZ_CHECK(compiled == expected, "pattern accepted or refused wrongly");
    FUZZ_CHECK(output.empty(), "a pattern compile printed something");
    if (!compiled) {
      FUZZ_CHECK(bad == model_bad, "the character named for a bad directive");
      return 0;  // the run would end here
    }
    CheckLayout(layout, model);
  }

  for (size_t i = 2; i < lines.size(); ++i) {
    bool last = i + 1 == lines.size();
    if (last && ends_with_lf) break;
    std::string_view text = lines[i];
    bool has_line_feed = !last;
    if (has_line_feed && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    CheckLine(text, has_line_feed, layout, model);
  }
  return 0;
}
