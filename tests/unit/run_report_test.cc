/*
 * Drives a RunReport through short made-up runs and compares what reaches standard output, byte
 * for byte, in the text, journal, quiet and JSON forms. Messages are said with the ordinary
 * console calls between StartEntry and EndEntry, and the facts given to EndEntry settle how the
 * entry is reported, so its lines can be judged only once it has ended. Finish comes last and
 * gives the exit status that closes the run. Two helpers supply the facts of a good and of a
 * faulty entry.
 */
#include "driver/run_report.h"

#include <gtest/gtest.h>

#include <string>

#include "common/console.h"
#include "driver/exit_status.h"
#include "test_support.h"

namespace {

using testsupport::CaptureOutput;
using testsupport::Escaped;

EntryFacts Carried(std::string log) {
  return {.log = std::move(log), .kind = ByLines, .result = 0, .faulty = false, .figures = {}};
}

EntryFacts Failed(std::string log) {
  return {.log = std::move(log), .kind = ByLines, .result = 6, .faulty = true, .figures = {}};
}

// A run of three entries, the second faulty unless `clean`, as the driver
// reports it: banner, entries, summary, a dry run's closing line.
std::string ReportOfRun(ReportOptions options, bool clean) {
  // The report lives inside the captured action, so whatever it prints from its construction to
  // its destruction is part of the result.
  return CaptureOutput([&] {
    RunReport report(options);
    SayLine("banner");
    report.StartEntry();
    Say("Bearbeite a.\n", TextRole::kHeading);
    SayStatistic("PackRate a\n\n");
    report.EndEntry(Carried("a"));
    report.StartEntry();
    Say("Bearbeite b.\n", TextRole::kHeading);
    if (!clean) {
      SayLine("Fehler b");
      SayDetail("b: Ursache");
    }
    // Heading b was said before this call, yet the journal form expects it with <3>: the lines of
    // an entry get their priority from the facts given here, not from the moment they were said.
    report.EndEntry(clean ? Carried("b") : Failed("b"));
    report.StartEntry();
    Say("Bearbeite c.\n", TextRole::kHeading);
    report.EndEntry(Carried("c"));
    SayLine(clean ? "3 bearbeitet" : "3 bearbeitet, 1 fehlerhaft");
    SayLine("Probelauf");
    report.Finish(kExitOk);
  });
}

TEST(RunReport, PrintsWhatEachFormAsksFor) {
  struct Case {
    const char* name;
    ReportOptions options;
    bool clean;
    std::string out;
  };
  const std::string text =
      "banner\nBearbeite a.\nPackRate a\n\nBearbeite b.\nFehler b\n  (b: Ursache)\n"
      "Bearbeite c.\n3 bearbeitet, 1 fehlerhaft\nProbelauf\n";
  // With quiet, one faulty entry brings back the banner, the summary and the closing line, while a
  // run without a fault prints nothing. The journal form marks each line, also the empty one after
  // PackRate a. JSON leaves headings and run-wide lines out of the messages.
  const Case cases[] = {
      {"text", {}, false, text},
      {"text, journal",
       {.journal = true},
       false,
       "<6>banner\n<6>Bearbeite a.\n<6>PackRate a\n<6>\n<3>Bearbeite b.\n<3>Fehler b\n"
       "<3>  (b: Ursache)\n<6>Bearbeite c.\n<6>3 bearbeitet, 1 fehlerhaft\n<6>Probelauf\n"},
      {"quiet",
       {.quiet = true},
       false,
       "banner\nBearbeite b.\nFehler b\n  (b: Ursache)\n3 bearbeitet, 1 fehlerhaft\nProbelauf\n"},
      {"quiet, clean", {.quiet = true}, true, ""},
      {"JSON, quiet",
       {.format = ReportFormat::kJson, .quiet = true, .dry_run = true},
       false,
       R"j({"log":"b","kind":"ByLines","result":6,"faulty":true,"dry_run":true,)j"
       R"j("before":null,"after":null,"messages":["Fehler b","  (b: Ursache)"]})j"
       "\n"
       R"j({"entries":3,"faulty":1,"status":0,"dry_run":true,"ended_early":false,"messages":[]})j"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Escaped(ReportOfRun(c.options, c.clean)), Escaped(c.out));
  }
}

TEST(RunReport, MessagesThatEndTheRunAreAlwaysPrinted) {
  auto ended = [](ReportOptions options) {
    return CaptureOutput([&] {
      RunReport report(options);
      SayLine("banner");
      report.StartEntry();
      Say("Bearbeite a.\n", TextRole::kHeading);
      report.EndEntry(Carried("a"));
      SayLine("Abbruch", TextRole::kEndsRun);
      SayDetail("Grund", TextRole::kEndsRun);
      report.Finish(kExitBadPattern);
    });
  };
  // The entry whose work file stays ends the run from within.
  auto ended_in_entry = [](ReportOptions options) {
    return CaptureOutput([&] {
      RunReport report(options);
      SayLine("banner");
      report.StartEntry();
      Say("Bearbeite a.\n", TextRole::kHeading);
      // Said inside an entry, this line is expected twice in JSON: among the entry's messages and
      // again in the closing object.
      SayLine("Fatal", TextRole::kEndsRun);
      report.EndEntry(Failed("a"));
      report.Finish(kExitWorkFileStuck);
    });
  };
  EXPECT_EQ(ended_in_entry({.quiet = true}), "banner\nBearbeite a.\nFatal\n");
  EXPECT_EQ(ended_in_entry({.format = ReportFormat::kJson}),
            R"j({"log":"a","kind":"ByLines","result":6,"faulty":true,"dry_run":false,)j"
            R"j("before":null,"after":null,"messages":["Fatal"]})j"
            "\n"
            R"j({"entries":1,"faulty":1,"status":10,"dry_run":false,"ended_early":true,)j"
            R"j("messages":["Fatal"]})j"
            "\n");
  // The clean entry a stays hidden, but the ending message still brings the banner with it.
  EXPECT_EQ(ended({.quiet = true}), "banner\nAbbruch\n  (Grund)\n");
  EXPECT_EQ(ended({.quiet = true, .journal = true}), "<6>banner\n<3>Abbruch\n<3>  (Grund)\n");
  EXPECT_EQ(ended({.format = ReportFormat::kJson}),
            R"j({"log":"a","kind":"ByLines","result":0,"faulty":false,"dry_run":false,)j"
            R"j("before":null,"after":null,"messages":[]})j"
            "\n"
            R"j({"entries":1,"faulty":0,"status":4,"dry_run":false,"ended_early":true,)j"
            R"j("messages":["Abbruch","  (Grund)"]})j"
            "\n");
}

}  // namespace
