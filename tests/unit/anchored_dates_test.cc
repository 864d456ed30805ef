// The date trimmer (trim/cut_by_date.h) on logs whose date stands after an
// anchor: access logs, JSON lines and lines that begin with a host name,
// run alone on the in-memory Env on 17 December 2026. Each case gives the
// lines it keeps, or the detail line of a date it cannot read.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dates/date_layout.h"
#include "memory_env.h"
#include "test_support.h"
#include "textio/byte_range.h"
#include "trim/cut_by_date.h"
#include "trim/kept_part.h"

namespace {

using testenv::MemoryEnv;

// Noon UTC is 20804 days of 86400 seconds plus 43200. At midday the date is still the 17th in time
// zones less than 12 hours off.
constexpr int64_t k17December2026Noon = 1797508800;
const std::string kLog = "/logs/access.log";
const std::string kWork = "/logs/$cuttemp.$$$";

// The text between "%*" and the first date field is the anchor, here "[", and the date must follow
// its first occurrence directly. Fields are as wide as the text they match: "%d/%Mx/%Yxx" lies
// over "16/Dec/2026".
const char* const kAccess = "%*[%d/%Mx/%Yxx";
const char* const kJson = "%*\"time\":\"%Yxx-%m-%d";
// The anchor is a single space, so the date must follow the first space of the line, right after
// the host name. Neither this pattern nor its lines give a year.
const char* const kHost = "%* %Mx %d";

std::string TwoDigits(int day) {
  return (day < 10 ? "0" : "") + std::to_string(day);
}

// Ends the last line with a newline too, so that the joined lines to keep can be compared byte for
// byte with the ranges kept.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Access log lines in the combined format, by address, user and day.
std::string Access(const std::string& address, const std::string& user, int day) {
  // The "[0]" in the request is a second "[" behind the date's, so the cases also fail if a later
  // bracket is taken for the anchor.
  return address + " - " + user + " [" + TwoDigits(day) +
         "/Dec/2026:06:30:01 +0000] \"GET /a?b[0]=1 HTTP/1.1\" 200 612 \"-\" \"curl/8.5.0\"";
}

// `before` goes ahead of the time field and brings its own trailing comma. A "time" key inside it
// becomes the first occurrence of the anchor.
std::string Json(int day, const std::string& before = "\"level\":\"info\",") {
  return "{" + before + "\"time\":\"2026-12-" + TwoDigits(day) +
         "T06:30:01Z\",\"msg\":\"request done\"}";
}

struct Chosen {
  Choice choice;
  std::string said;
  std::string kept;  // the kept ranges' bytes
};

// Runs the chooser over `log` in a fresh tree, with no trim around it, and returns its decision,
// its output and the bytes it would keep. Nothing is shared between calls, so the cases are
// independent.
Chosen Choose(const std::string& pattern, bool every_line, int32_t days, const std::string& log) {
  DateLayout layout;
  // A failed ASSERT returns without a value, which this function cannot do, hence EXPECT.
  EXPECT_TRUE(ParseDateInfo(pattern, layout)) << pattern;
  layout.DateJedeZeile = every_line;
  MemoryEnv env;
  env.set_now(k17December2026Noon);
  env.tree().AddDirectory("/logs");
  env.tree().AddFile(kLog, log);
  // KeptPart and DatesChooser are given no Env, so this stands before them. Being declared after
  // `env` and before them, it outlives both and ends before `env` does.
  os::ScopedEnv use(env);
  const int fd = *env.OpenAt(AT_FDCWD, kLog, O_RDONLY, 0);
  const int work = *env.OpenAt(AT_FDCWD, kWork, O_RDWR | O_CREAT | O_EXCL, 0600);
  KeptPart part(fd, work);
  DatesChooser chooser(days, layout);
  Chosen chosen;
  chosen.said = testsupport::CaptureOutput([&] {
    chooser.Begin();
    // Modified long ago, so that a trim that cuts every line is no failure.
    chosen.choice = chooser.Choose({fd, static_cast<int64_t>(log.size()), 0}, part);
  });
  // Without ranges `kept` stays empty, so a caller checks the kind of choice before it relies on
  // `kept`.
  if (std::optional<std::vector<textio::ByteRange>> ranges = part.ranges()) {
    for (const textio::ByteRange& r : *ranges) {
      // The bytes come from the log's text by offset, in the order of the ranges, so a range that
      // is misplaced, repeated or out of order shows up as a difference.
      chosen.kept += log.substr(static_cast<size_t>(r.begin), static_cast<size_t>(r.size()));
    }
  }
  return chosen;
}

TEST(AnchoredDates, KeepTheLinesOfTheDaysKeptWhereverTheDateStands) {
  // Keeping 2 days: 16 and 17 December.
  const std::string kLongHead(1200 * 1024, 'h');  // more than the scanner holds of a line
  struct Case {
    const char* what;
    const char* pattern;
    // True dates each line by itself; false lets a line without a readable date share the fate of
    // the dated line above it.
    bool every_line;
    std::vector<std::string> log;
    std::vector<std::string> kept;
  };
  // In the case at the end of the head, 64 KiB and 8 bytes are 65544 bytes: 65540 of filler, 3 of
  // "id=" and the "1" of "16". Changing the filler's length moves the date off that boundary. The
  // fillers "h" and "g" contain no anchor.
  const Case cases[] = {
      {"access log: IPv4 and IPv6 addresses, user names of any width",
       kAccess,
       true,
       {Access("127.0.0.1", "-", 15), Access("2001:db8::7", "alice", 15),
        Access("10.0.0.12", "bartholomew", 16), Access("::1", "-", 16),
        Access("2001:db8:0:0:8:800:200c:417a", "x", 17), Access("192.168.100.200", "bob", 17)},
       {Access("10.0.0.12", "bartholomew", 16), Access("::1", "-", 16),
        Access("2001:db8:0:0:8:800:200c:417a", "x", 17), Access("192.168.100.200", "bob", 17)}},
      {"access log out of order: each line by its own date",
       kAccess,
       true,
       {Access("::1", "-", 17), Access("127.0.0.1", "-", 1), Access("10.1.1.1", "carol", 16)},
       {Access("::1", "-", 17), Access("10.1.1.1", "carol", 16)}},
      {"JSON lines",
       kJson,
       true,
       {Json(14), Json(15, "\"level\":\"warn\",\"caller\":\"db/pool.go:88\","), Json(16),
        Json(17, "")},
       {Json(16), Json(17, "")}},
      {"JSON lines: the first occurrence counts, also in a nested object",
       kJson,
       true,
       {Json(17, "\"req\":{\"time\":\"2026-12-01T00:00:00Z\"},"), Json(17)},
       {Json(17)}},
      {"JSON lines with undated lines under them: they follow their line",
       kJson,
       false,
       {"stack before any dated line", Json(15), "  at main.go:12", Json(16), "  at main.go:40"},
       {Json(16), "  at main.go:40"}},
      {"a line that holds the anchor but not the shape after it is no dated line",
       kJson,
       false,
       {Json(16), "{\"time\":\"yesterday\"}", Json(15), "{\"time\":\"yesterday\"}"},
       {Json(16), "{\"time\":\"yesterday\"}"}},
      {"lines that begin with a host name",
       kHost,
       true,
       {"db Dec 15 23:59:59 postgres[77]: checkpoint",
        "web-01.example.org Dec 16 00:00:01 sshd[812]: Accepted publickey for alice",
        "mx Dec 17 06:30:01 postfix/smtpd[9]: connect from [10.0.0.1]"},
       {"web-01.example.org Dec 16 00:00:01 sshd[812]: Accepted publickey for alice",
        "mx Dec 17 06:30:01 postfix/smtpd[9]: connect from [10.0.0.1]"}},
      {"a line of more than 1 MiB whose anchor stands after its head",
       kAccess,
       true,
       {Access("::1", "-", 15), kLongHead + Access("::1", "-", 16), Access("::1", "-", 15)},
       {kLongHead + Access("::1", "-", 16)}},
      // The scanner holds 64 KiB of a long line and the pattern's width (8
      // bytes here): the anchor ends in the head, the day's "1" is its last
      // byte, the "6" and the month after it.
      {"a line of more than 1 MiB with its anchor at the end of its head",
       "%*id=%d.%m",
       true,
       {"id=15.12", std::string(65540, 'g') + "id=16.12" + kLongHead, "id=15.12"},
       {std::string(65540, 'g') + "id=16.12" + kLongHead}},
      {"a line of more than 1 MiB without the anchor follows its block",
       kAccess,
       false,
       {Access("::1", "-", 17), kLongHead, Access("::1", "-", 15), kLongHead},
       {Access("::1", "-", 17), kLongHead}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chosen chosen = Choose(c.pattern, c.every_line, 2, Lines(c.log));
    // Stops the whole test, since the kept bytes and figures below mean something only for a log
    // that was trimmed.
    ASSERT_EQ(chosen.choice.kind, Choice::Kind::kKept) << chosen.said;
    EXPECT_EQ(chosen.kept, Lines(c.kept));
    EXPECT_EQ(chosen.choice.figures.total, static_cast<int64_t>(c.log.size()));
    // The figures count lines, not bytes: the first case has 6 lines and keeps 4, so 2 are cut.
    EXPECT_EQ(chosen.choice.figures.cut, static_cast<int64_t>(c.log.size() - c.kept.size()));
  }
}

// With every line dated, one unreadable date refuses the whole trim. Otherwise, as in the last
// case, it takes a log in which no line has a readable date.
TEST(AnchoredDates, ALineWithoutTheAnchorHasNoDateWhenEveryLineIsDated) {
  struct Case {
    const char* what;
    const char* pattern;
    bool every_line;
    std::vector<std::string> log;
    std::string said;  // after the two date lines the trimmer prints first, if any
  };
  // Both dates are the 16th: the first line of these logs is of that day, and it is the oldest of
  // the 2 days kept on the 17th. Cases whose first line is unreadable print neither line.
  const std::string head =
      "Start des LogFiles                    : 16.12.26\n"
      "Ältester Tag im komprimierten LogFile : 16.12.26\n";
  const Case cases[] = {
      {"in the main pass",
       kAccess,
       true,
       {Access("::1", "-", 16), "-- server restarted --", Access("::1", "-", 17)},
       head + "  (Zeile 2 des LogFiles, Datum nicht lesbar: -- server restarted --)\n"},
      {"as the first line",
       kJson,
       true,
       {"{\"level\":\"info\",\"msg\":\"no time\"}", Json(16)},
       "  (Zeile 1 des LogFiles, Datum nicht lesbar: {\"level\":\"info\",\"msg\":\"no time\"})\n"},
      {"the first occurrence of the anchor has no readable date",
       kJson,
       true,
       {Json(16), Json(16, "\"req\":{\"time\":\"-\"},")},
       head + "  (Zeile 2 des LogFiles, Datum nicht lesbar: " +
           Json(16, "\"req\":{\"time\":\"-\"},") + ")\n"},
      {"no line holds the anchor and a date after it",
       kJson,
       false,
       {"{\"msg\":\"a\"}", "{\"time\":\"soon\"}"},
       "  (keine Zeile des LogFiles hat ab dem ersten \"\"time\":\"\" ein Datum nach dem "
       "Datumsformat)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chosen chosen = Choose(c.pattern, c.every_line, 2, Lines(c.log));
    EXPECT_EQ(chosen.choice.kind, Choice::Kind::kDateUnreadable);
    // Compares the entire output, so an extra or missing line fails as well as a wrong line
    // number.
    EXPECT_EQ(chosen.said, c.said);
  }
}

}  // namespace
