// RunReport: the report of a run, in the form that the command line asks
// for. While it lives it is the console's sink (common/console.h): every
// text of the run reaches it with its role. The run tells it where an
// entry's texts begin and end, with the entry's facts, and at last the
// exit status.
//
//   text        the report as the program always printed it, byte for
//               byte, each text written as it comes
//   quiet       only what needs a person: a faulty entry's whole block (its
//               "Bearbeite" line, statistics, messages, detail lines), the
//               messages that end the run (statuses 2, 4, 10 and a
//               signal's), and with them the texts of the run around them
//               (the banner before the first of them; the summary and a
//               dry run's closing line after them). A clean run prints
//               nothing at all.
//   JSON lines  one object for each entry (with quiet: each faulty entry)
//               and one for the run (report_json.h) in place of the texts
//   journal     (with text, quiet or JSON) every line begins with its
//               priority (report_output.h): "<3>" for the lines of a faulty
//               entry and for the messages that end the run, "<6>" for
//               every other line
//
// Where an entry is judged before it is printed (quiet, JSON, journal),
// its lines are held until the entry ends and are printed then, at once
// and flushed; otherwise every text goes out as it comes.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/console.h"
#include "driver/entry_facts.h"
#include "driver/report_lines.h"
#include "driver/report_output.h"

enum class ReportFormat : uint8_t { kText, kJson };

struct ReportOptions {
  ReportFormat format = ReportFormat::kText;
  bool quiet = false;
  bool journal = false;  // standard output is the systemd journal
  bool dry_run = false;
};

class RunReport : public ConsoleSink {
 public:
  explicit RunReport(ReportOptions options);
  ~RunReport() override;
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  void Write(std::string_view bytes, TextRole role) override;

  // The texts from here to EndEntry are the entry's.
  void StartEntry();
  void EndEntry(const EntryFacts& entry);

  // The faulty entries so far.
  int32_t faulty() const { return faulty_; }

  // The run ended with `status`: what is held for the end goes out.
  void Finish(int status);

 private:
  // Whether an entry's texts go out as they come.
  bool Streams() const;
  // Prints the texts of the run that were held back, before something that
  // is printed (quiet).
  void PrintHeld();

  ReportOptions options_;
  ReportOutput out_;
  ConsoleSink* previous_;
  bool in_entry_ = false;
  ReportLines entry_;   // the current entry's lines, where they are held
  ReportLines held_;    // quiet: texts of the run not printed yet
  ReportLines ending_;  // JSON: the message that ended the run
  bool printed_ = false;
  int32_t entries_ = 0;
  int32_t faulty_ = 0;
};
