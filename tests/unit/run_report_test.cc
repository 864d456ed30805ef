#include "driver/run_report.h"

#include <gtest/gtest.h>

#include <string>

#include "common/console.h"
#include "driver/exit_status.h"
#include "test_support.h"

namespace {

using testsupport::CaptureOutput;
using testsupport::Escaped;

driver::EntryFacts Carried(std::string log) {
  return {
      .log = std::move(log), .kind = driver::ByLines, .result = 0, .faulty = false, .figures = {}};
}

driver::EntryFacts Failed(std::string log) {
  return {
      .log = std::move(log), .kind = driver::ByLines, .result = 6, .faulty = true, .figures = {}};
}

// A run of three entries, the second faulty unless `clean`, as the driver
// reports it: banner, entries, summary, a dry run's closing line.
std::string ReportOfRun(driver::ReportOptions options, bool clean) {
  return CaptureOutput([&] {
    driver::RunReport report(options);
    common::SayLine("banner");
    report.StartEntry();
    common::Say("Bearbeite a.\n", common::TextRole::kHeading);
    common::SayStatistic("PackRate a\n\n");
    report.EndEntry(Carried("a"));
    report.StartEntry();
    common::Say("Bearbeite b.\n", common::TextRole::kHeading);
    if (!clean) {
      common::SayLine("Fehler b");
      common::SayDetail("b: Ursache");
    }
    report.EndEntry(clean ? Carried("b") : Failed("b"));
    report.StartEntry();
    common::Say("Bearbeite c.\n", common::TextRole::kHeading);
    report.EndEntry(Carried("c"));
    common::SayLine(clean ? "3 bearbeitet" : "3 bearbeitet, 1 fehlerhaft");
    common::SayLine("Probelauf");
    report.Finish(driver::kExitOk);
  });
}

TEST(RunReport, PrintsWhatEachFormAsksFor) {
  struct Case {
    const char* name;
    driver::ReportOptions options;
    bool clean;
    std::string out;
  };
  const std::string text =
      "banner\nBearbeite a.\nPackRate a\n\nBearbeite b.\nFehler b\n  (b: Ursache)\n"
      "Bearbeite c.\n3 bearbeitet, 1 fehlerhaft\nProbelauf\n";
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
       {.format = driver::ReportFormat::kJson, .quiet = true, .dry_run = true},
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
  auto ended = [](driver::ReportOptions options) {
    return CaptureOutput([&] {
      driver::RunReport report(options);
      common::SayLine("banner");
      report.StartEntry();
      common::Say("Bearbeite a.\n", common::TextRole::kHeading);
      report.EndEntry(Carried("a"));
      common::SayLine("Abbruch", common::TextRole::kEndsRun);
      common::SayDetail("Grund", common::TextRole::kEndsRun);
      report.Finish(driver::kExitBadPattern);
    });
  };
  // The entry whose work file stays ends the run from within.
  auto ended_in_entry = [](driver::ReportOptions options) {
    return CaptureOutput([&] {
      driver::RunReport report(options);
      common::SayLine("banner");
      report.StartEntry();
      common::Say("Bearbeite a.\n", common::TextRole::kHeading);
      common::SayLine("Fatal", common::TextRole::kEndsRun);
      report.EndEntry(Failed("a"));
      report.Finish(driver::kExitWorkFileStuck);
    });
  };
  EXPECT_EQ(ended_in_entry({.quiet = true}), "banner\nBearbeite a.\nFatal\n");
  EXPECT_EQ(ended_in_entry({.format = driver::ReportFormat::kJson}),
            R"j({"log":"a","kind":"ByLines","result":6,"faulty":true,"dry_run":false,)j"
            R"j("before":null,"after":null,"messages":["Fatal"]})j"
            "\n"
            R"j({"entries":1,"faulty":1,"status":10,"dry_run":false,"ended_early":true,)j"
            R"j("messages":["Fatal"]})j"
            "\n");
  EXPECT_EQ(ended({.quiet = true}), "banner\nAbbruch\n  (Grund)\n");
  EXPECT_EQ(ended({.quiet = true, .journal = true}), "<6>banner\n<3>Abbruch\n<3>  (Grund)\n");
  EXPECT_EQ(ended({.format = driver::ReportFormat::kJson}),
            R"j({"log":"a","kind":"ByLines","result":0,"faulty":false,"dry_run":false,)j"
            R"j("before":null,"after":null,"messages":[]})j"
            "\n"
            R"j({"entries":1,"faulty":0,"status":4,"dry_run":false,"ended_early":true,)j"
            R"j("messages":["Abbruch","  (Grund)"]})j"
            "\n");
}

}  // namespace
