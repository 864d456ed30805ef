// The work-file procedure that every trimmer goes through (trim/trim_job.h):
// each trimmer run on the in-memory Env with a failure at each step, with
// its messages, result, whether the run must end, and the files afterwards;
// and a crash before every call of a run, after which the log has lost no
// line and the next run trims it.
#include "trim/trim_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/failure_cause.h"
#include "dates/date_layout.h"
#include "memory_env.h"
#include "platform/signal_guard.h"
#include "rewrite/cut_marker.h"
#include "rewrite/cut_record.h"
#include "rewrite/record_file.h"
#include "test_support.h"
#include "textio/buffered_writer.h"
#include "textio/byte_range.h"
#include "textio/raw_text.h"
#include "trim/cut_by_bytes.h"
#include "trim/cut_by_date.h"
#include "trim/cut_by_lines.h"
#include "trim/kept_part.h"
#include "trim/log_chooser.h"
#include "trim/writer_look.h"

namespace {

using rewrite::CutRecord;
using rewrite::EncodeRecordSlot;
using rewrite::kKeptWorkFileMode;
using rewrite::OwnAppend;

using testenv::Call;
using testenv::MemoryEnv;
using testenv::MemoryTree;
using testenv::View;

// The log, the work file and the record lie in one directory, which the tests examine after a run.
// The path log.gekuerzt is here so that the checks can show that no such file appears.
const std::string kLog = "/logs/log";
const std::string kWork = "/logs/$cuttemp.$$$";
const std::string kSaved = "/logs/log.gekuerzt";
const std::string kRecord = "/logs/$cuttemp.rec";
// Day 8839 after 1 January 1970 plus twelve hours, in UTC. At noon the calendar day is the same in
// time zones up to eleven hours away, so the days counted back from it begin on the same date
// there.
constexpr int64_t k15March1994Noon = 763732800;

std::string DatedLines(int first, int last) {
  std::string text;
  for (int d = first; d <= last; ++d) {
    text +=
        (d < 10 ? "0" : "") + std::to_string(d) + ".03.1994 entry " + std::to_string(d) + "\r\n";
  }
  return text;
}

// Ten dated lines; each trimmer below keeps the last four.
const std::string kOld = DatedLines(1, 10);
// These are 3 * 20 + 21 = 81 bytes, from offset 120 to the end of the old log.
const std::string kKept = DatedLines(7, 10);

// The expected messages are compared byte for byte. Their spelling is not uniform (gekürzten in
// one, gekuerzten in another), so a change that evens it out here breaks the tests unless the
// program's text changes with it.
const std::string kMsgLogNotOpened = "Konnte LogFile nicht öffnen ! Abbruch ...\n";
const std::string kMsgWorkNotOpened = "Fehler beim Schreiben des LogFiles ! Abbruch ...\n";
const std::string kMsgLogNotClosed = "Fehler beim Schliessen des LogFiles ! Abbruch ...\n";
const std::string kMsgWorkNotClosed =
    "Fehler beim Schliessen des gekürzten LogFiles ! Abbruch ...\n";
const std::string kMsgReplaceFailed =
    "Fehler beim Schreiben des gekuerzten LogFiles ! Abbruch ...\n";
const std::string kMsgDeleteFailed = "Fehler beim Löschen des Temp-Files ! Abbruch ...\n";
const std::string kMsgFatalDelete = "FATALER Fehler beim Löschen des Temp-Files ! Abbruch ...\n";
const std::string kMsgReadFailed = "Fehler beim Lesen des LogFiles ! Abbruch ...\n";

// The line that follows a message and names the file and the cause. The path is not always the
// log's: it can be the work file's or the record's, whichever the failed step was about.
std::string Detail(const std::string& path, const std::string& cause) {
  return "  (" + path + ": " + cause + ")\n";
}

// Expected where the cut was begun but not completed, and its record stays behind for a later run
// to finish.
std::string FinishedNext(const std::string& log) {
  return "Der naechste Lauf kuerzt " + log + " fertig.\n";
}

// The second part brings its own leading space and full stop, as in " fertiggestellt.", because
// the outcomes differ in all that follows the name.
std::string Interrupted(const std::string& log, const std::string& what) {
  return "Abgebrochenes Kürzen von " + log + what + "\n";
}

// One way to trim, wrapped so that the same procedure tests can run on each. Where a test does not
// compare the statistics, the report is left empty.
struct Trimmer {
  std::string kind;
  std::function<TrimOutcome(const std::string& log)> run;
  std::string report;  // the statistics it prints for kOld
};

// The format matches the start of the lines from DatedLines, such as 07.03.1994. The flag is set
// because each of those lines carries a date of its own.
DateLayout EveryLineDated() {
  DateLayout layout;
  EXPECT_TRUE(ParseDateInfo("%d.%m.%Y", layout));
  layout.DateJedeZeile = true;
  return layout;
}

// The order is part of the contract: tests take ByLines, ByBytes and ByDate as elements 0, 1 and
// 2. The list is built at the first call and then shared, so the functions in it must not keep
// anything of a single run.
const std::vector<Trimmer>& Trimmers() {
  static const std::vector<Trimmer> trimmers = {
      {"ByLines",
       [](const std::string& log) {
         // Made anew at each call, on the Env that is current at that moment. A look kept from an
         // earlier run would describe the processes of another MemoryEnv.
         WriterLook writers(os::CurrentEnv());
         return CutItByLines(log, 4, RunMode::kReal, writers);
       },
       "Zeilen im alten LogFile               : 10.\n"
       "Zeilen im neuen LogFile               : 4.\n"
       "PackRate (Zeilen von/Zeilen gelöscht) : 6/10 (60%)\n\n"},
      // 81 bytes from the end is the first byte of line 7.
      {"ByBytes",
       [](const std::string& log) {
         WriterLook writers(os::CurrentEnv());
         return CutItByBytes(log, 81, RunMode::kReal, writers);
       },
       "Länge des alten LogFiles              : 201 Bytes.\n"
       "Länge des neuen LogFiles              : 82 Bytes.\n"
       "PackRate (Bytes von/Bytes gelöscht)   : 119/201 (59%)\n\n"},
      // On 15 March 1994 the last 9 days begin on 7 March.
      {"ByDate",
       [](const std::string& log) {
         WriterLook writers(os::CurrentEnv());
         return CutItByDate(log, 9, EveryLineDated(), RunMode::kReal, writers);
       },
       "Start des LogFiles                    : 1.3.94\n"
       "Ältester Tag im komprimierten LogFile : 7.3.94\n"
       "Letzter Tag im alten LogFile          : 10.3.94\n"
       "PackRate (Zeilen von/Zeilen gelöscht) : 6/10 (60%)\n\n"},
  };
  return trimmers;
}

// A directory /logs with the log, on 15 March 1994.
void Build(MemoryEnv& env) {
  // The clock is set because ByDate counts its days back from it. The block size stays at the
  // Env's own default here; BuildWith sets a small one.
  env.set_now(k15March1994Noon);
  env.tree().AddDirectory("/logs");
  env.tree().AddFile(kLog, kOld);
}

struct TrimRun {
  TrimOutcome outcome;
  std::string output;
};

// Runs one trimmer as a single entry and gives its outcome together with what it printed. Any
// failure path that forgets to close a descriptor is caught here, for all the tests that go
// through this function.
TrimRun RunTrimmer(MemoryEnv& env, const Trimmer& trimmer, const std::string& log = kLog) {
  // The trimmers ask for the current Env themselves, so this must be in force before they run and
  // for as long as they run.
  os::ScopedEnv use(env);
  // The count need not be zero: an arrangement that locks a file for another run leaves its
  // descriptor open. Only the difference over the run matters.
  const size_t open_before = env.open_descriptors();
  TrimRun run;
  run.output = testsupport::CaptureOutput([&] { run.outcome = trimmer.run(log); });
  EXPECT_EQ(env.open_descriptors(), open_before) << "a descriptor was left open";
  return run;
}

// One row of the failure tables: how to disturb the run, and what must be printed, returned and
// left on disk. A row with an empty kind is run for each of the trimmers, so its expectations must
// hold for all three.
struct ProcedureCase {
  const char* what;
  std::string kind;  // the trimmer; "" for each of them
  std::function<void(MemoryEnv&)> arrange;
  std::string before;  // what is printed before the failure: "report" for the statistics
  // What follows the statistics: the messages and details, or nothing where the run succeeds.
  std::string tail;
  TrimResult result;
  // True where the driver may not go on to further entries, as when the work file could not be
  // removed.
  bool run_must_end;
  std::string log;                   // the log afterwards
  // No value means that the file must not exist, while an empty string means that it exists with
  // no bytes in it. The cases in which the deletion fails depend on the difference.
  std::optional<std::string> work;   // the work file afterwards
  std::optional<std::string> saved;  // log.gekuerzt afterwards
};

// Builds a fresh directory for each row, so no fault, lock or file of one row reaches the next.
void Check(const ProcedureCase& c, const Trimmer& t) {
  SCOPED_TRACE(t.kind + ": " + c.what);
  MemoryEnv env;
  Build(env);
  // Comes after Build, since the arrangements link, lock or rename the log and need it to be
  // there.
  c.arrange(env);
  TrimRun run = RunTrimmer(env, t);
  // The word report stands for the trimmer's own statistics, which differ between trimmers; this
  // lets one row serve all of them.
  const std::string before = c.before == "report" ? t.report : c.before;
  EXPECT_EQ(run.output, "Bearbeite " + kLog + ".\n" + before + c.tail);
  EXPECT_EQ(run.outcome.result, c.result);
  EXPECT_EQ(run.outcome.run_must_end, c.run_must_end);
  testenv::Image now = env.Picture(View::kNow);
  EXPECT_EQ(now.File(kLog), c.log);
  EXPECT_EQ(now.File(kWork), c.work);
  EXPECT_EQ(now.File(kSaved), c.saved);
}

void LockByAnother(MemoryEnv& env) {
  // The descriptor is left open on purpose: the lock lasts as long as it does, and so stands for a
  // run that is still at work.
  int fd = *env.OpenAt(AT_FDCWD, "/logs", O_RDONLY | O_DIRECTORY, 0);
  ASSERT_TRUE(env.TryLockExclusive(fd).ok());
}

// Another run that reached the same log by another path holds its lock.
void LockLogByAnother(MemoryEnv& env) {
  // Here the directory stays free and only the log is locked, so the run gets past the first lock
  // and is refused at the second, with a different detail.
  int fd = *env.OpenAt(AT_FDCWD, kLog, O_RDONLY, 0);
  ASSERT_TRUE(env.TryLockExclusive(fd).ok());
}

// The run is alice's (user 1000), www-data is user 33, the log belongs to
// `owner`, and `call` on `path` is refused with `error`.
std::function<void(MemoryEnv&)> RefusedToAlice(uid_t owner, Call call, const std::string& path,
                                               int error) {
  // Captures by copy, because the returned function is called long after the arguments are gone.
  return [=](MemoryEnv& env) {
    env.set_user(1000);
    env.set_user_name(1000, "alice");
    env.set_user_name(33, "www-data");
    // Only the log changes hands. Its directory stays root's, which is why the case of the work
    // file names root as the owner although the log is alice's.
    env.tree().at(*env.tree().Resolve(MemoryTree::kRoot, "/", kLog, false)->ino).owner = owner;
    // The fault supplies the refusal itself; user, names and owner matter for the wording of the
    // detail.
    env.faults().Fail(call, path, error);
  };
}

void NoRoomInWorkFile(MemoryEnv& env) {
  // Covers the three calls that can bring bytes into the file, so the case does not depend on
  // which one the writer picks. The last two arguments mean: skip no matching call, and fail from
  // then on without end.
  for (Call call : {Call::kWrite, Call::kWriteAt, Call::kCopyRange}) {
    env.faults().Fail(call, kWork, ENOSPC, 0, -1);
  }
}

// Goes through the steps of a trim and lets each fail in turn. In the rows that fail before the
// log is changed, the log must be the old one afterwards and the work file must be gone.
TEST(TrimProcedure, EachFailureGivesItsMessageResultAndFiles) {
  const std::string kIo = "Ein-/Ausgabefehler";
  // Where the failure comes before the trimmer has chosen, no statistics are expected; later
  // failures follow the full report. A fourth argument to Fail lets that many matching calls pass,
  // so 1 on the log's open hits the second open. For the final deletion, ByLines and ByBytes try
  // again and go on if the second attempt works, while ByDate takes the first failure as fatal,
  // leaves the empty work file and ends the run.
  const ProcedureCase cases[] = {
      {"the log cannot be opened", "",
       [](MemoryEnv& env) { env.faults().Fail(Call::kOpen, kLog, EACCES); }, "",
       kMsgLogNotOpened + Detail(kLog, "keine Berechtigung"), TrimResult::kLogNotOpened, false,
       kOld, std::nullopt, std::nullopt},
      // The kernel's own EPERM (an LSM, say) is no link refused by the rules.
      {"the log's open is not permitted", "",
       [](MemoryEnv& env) { env.faults().Fail(Call::kOpen, kLog, EPERM); }, "",
       kMsgLogNotOpened + Detail(kLog, "keine Berechtigung"), TrimResult::kLogNotOpened, false,
       kOld, std::nullopt, std::nullopt},
      {"the log has a second name", "",
       [](MemoryEnv& env) { env.tree().AddHardLink(kLog, "/logs/other"); }, "",
       kMsgLogNotOpened + Detail(kLog, "hat mehrere Namen (harte Links), wird nicht gekürzt"),
       TrimResult::kLogNotOpened, false, kOld, std::nullopt, std::nullopt},
      // Where the run lacks a permission, the detail says whose file it is.
      {"a log of root's cannot be opened by another user", "",
       RefusedToAlice(0, Call::kOpen, kLog, EACCES), "",
       kMsgLogNotOpened + Detail(kLog,
                                 "keine Berechtigung: das LogFile gehört root, dieser Lauf hat "
                                 "das Recht nicht (als root starten)"),
       TrimResult::kLogNotOpened, false, kOld, std::nullopt, std::nullopt},
      {"a log of www-data's cannot be opened by another user", "",
       RefusedToAlice(33, Call::kOpen, kLog, EPERM), "",
       kMsgLogNotOpened + Detail(kLog,
                                 "keine Berechtigung: das LogFile gehört www-data, dieser Lauf "
                                 "hat das Recht nicht (als root oder als www-data starten)"),
       TrimResult::kLogNotOpened, false, kOld, std::nullopt, std::nullopt},
      {"a log of a user without a name", "", RefusedToAlice(4711, Call::kOpen, kLog, EACCES), "",
       kMsgLogNotOpened + Detail(kLog,
                                 "keine Berechtigung: das LogFile gehört 4711, dieser Lauf hat "
                                 "das Recht nicht (als root oder als 4711 starten)"),
       TrimResult::kLogNotOpened, false, kOld, std::nullopt, std::nullopt},
      {"the owner's own log that its mode keeps from the owner", "",
       RefusedToAlice(1000, Call::kOpen, kLog, EACCES), "",
       kMsgLogNotOpened + Detail(kLog,
                                 "keine Berechtigung: das LogFile gehört alice, dem Benutzer "
                                 "dieses Laufs, doch seine Rechte (0644) erlauben es nicht"),
       TrimResult::kLogNotOpened, false, kOld, std::nullopt, std::nullopt},
      {"the work file cannot be made in root's directory", "",
       RefusedToAlice(1000, Call::kOpen, kWork, EACCES), "",
       kMsgWorkNotOpened + Detail(kWork,
                                  "keine Berechtigung: das Verzeichnis des LogFiles gehört root, "
                                  "dieser Lauf hat das Recht nicht (als root starten)"),
       TrimResult::kWorkFileNotOpened, false, kOld, std::nullopt, std::nullopt},
      {"another run holds the directory", "", LockByAnother, "",
       kMsgWorkNotOpened + Detail(kLog,
                                  "ein anderer Lauf arbeitet gerade im Verzeichnis dieses "
                                  "LogFiles"),
       TrimResult::kWorkFileNotOpened, false, kOld, std::nullopt, std::nullopt},
      {"a link is in the work file's place", "",
       [](MemoryEnv& env) { env.tree().AddSymlink(kWork, "log"); }, "",
       kMsgWorkNotOpened + Detail(kWork, "ein Eintrag dieses Namens ist im Weg"),
       TrimResult::kWorkFileNotOpened, false, kOld, std::nullopt, std::nullopt},
      {"the log cannot be measured under the lock", "",
       [](MemoryEnv& env) { env.faults().Fail(Call::kStat, kLog, EIO, 2); }, "",
       kMsgReadFailed + Detail(kLog, kIo), TrimResult::kLogReadFailed, false, kOld, std::nullopt,
       std::nullopt},
      {"the log cannot be closed", "",
       [](MemoryEnv& env) { env.faults().Fail(Call::kClose, kLog, EIO); }, "report",
       kMsgLogNotClosed + Detail(kLog, kIo), TrimResult::kLogNotClosed, false, kOld, std::nullopt,
       std::nullopt},
      {"the work file cannot be closed", "",
       [](MemoryEnv& env) { env.faults().Fail(Call::kClose, kWork, EIO); }, "report",
       kMsgWorkNotClosed + Detail(kWork, kIo), TrimResult::kWorkFileNotClosed, false, kOld,
       std::nullopt, std::nullopt},
      // Where the file system can collapse, the kept part is copied within
      // the log and the work file is not written.
      {"the work file cannot be written", "", NoRoomInWorkFile, "report", "", TrimResult::kDone,
       false, kKept, std::nullopt, std::nullopt},
      {"the work file cannot be written where the log is cut to length", "",
       [](MemoryEnv& env) {
         // Without collapse the kept part has to pass through the work file, so the full disk now
         // matters. The same fault in the row above does no harm, since nothing is written there.
         env.set_collapse_supported(false);
         NoRoomInWorkFile(env);
       },
       "report", kMsgWorkNotClosed + Detail(kWork, "Datenträger voll"),
       TrimResult::kWorkFileNotClosed, false, kOld, std::nullopt, std::nullopt},
      {"no space can be reserved for the new content", "",
       [](MemoryEnv& env) { env.faults().Fail(Call::kReserve, kLog, ENOSPC); }, "report",
       kMsgReplaceFailed + Detail(kLog, "Datenträger voll"), TrimResult::kReplaceFailed, false,
       kOld, std::nullopt, std::nullopt},
      {"the log cannot be opened for overwriting", "",
       [](MemoryEnv& env) { env.faults().Fail(Call::kOpen, kLog, EACCES, 1); }, "report",
       kMsgReplaceFailed + Detail(kLog, "keine Berechtigung"), TrimResult::kReplaceFailed, false,
       kOld, std::nullopt, std::nullopt},
      {"the log is rotated away before it is replaced", "",
       [](MemoryEnv& env) {
         // By the time the work file is closed the log has been read, so the name is switched
         // between the reading and the replacement. The run must notice that the path now leads to
         // another file and leave that one untouched.
         env.faults().Before(Call::kClose, kWork, [&env] {
           env.RenameByAnother(kLog, "/logs/log.1");
           env.tree().AddFile(kLog, "another file\n");
         });
       },
       "report", kMsgReplaceFailed + Detail(kLog, "ist nicht mehr die Datei, die gelesen wurde"),
       TrimResult::kReplaceFailed, false, "another file\n", std::nullopt, std::nullopt},
      {"another run holds the log itself", "", LockLogByAnother, "",
       kMsgWorkNotOpened + Detail(kLog, "ein anderer Lauf arbeitet gerade an diesem LogFile"),
       TrimResult::kWorkFileNotOpened, false, kOld, std::nullopt, std::nullopt},
      {"the file system cannot collapse: the log is cut to length", "",
       [](MemoryEnv& env) { env.set_collapse_supported(false); }, "report", "", TrimResult::kDone,
       false, kKept, std::nullopt, std::nullopt},
      {"the final deletion fails once", "ByLines",
       [](MemoryEnv& env) { env.faults().Fail(Call::kUnlink, kWork, EBUSY); }, "report",
       kMsgDeleteFailed + Detail(kWork, "in Benutzung"), TrimResult::kWorkFileDeletedLate, false,
       kKept, std::nullopt, std::nullopt},
      {"the final deletion fails once", "ByBytes",
       [](MemoryEnv& env) { env.faults().Fail(Call::kUnlink, kWork, EBUSY); }, "report",
       kMsgDeleteFailed + Detail(kWork, "in Benutzung"), TrimResult::kWorkFileDeletedLate, false,
       kKept, std::nullopt, std::nullopt},
      {"the final deletion fails once", "ByDate",
       [](MemoryEnv& env) { env.faults().Fail(Call::kUnlink, kWork, EBUSY); }, "report",
       kMsgFatalDelete + Detail(kWork, "in Benutzung"), TrimResult::kWorkFileDeletedLate, true,
       kKept, "", std::nullopt},
      {"the final deletion fails for good", "ByLines",
       [](MemoryEnv& env) { env.faults().Fail(Call::kUnlink, kWork, EBUSY, 0, -1); }, "report",
       kMsgDeleteFailed + Detail(kWork, "in Benutzung") + kMsgFatalDelete +
           Detail(kWork, "in Benutzung"),
       TrimResult::kWorkFileDeletedLate, true, kKept, "", std::nullopt},
      {"the final deletion fails for good", "ByBytes",
       [](MemoryEnv& env) { env.faults().Fail(Call::kUnlink, kWork, EBUSY, 0, -1); }, "report",
       kMsgDeleteFailed + Detail(kWork, "in Benutzung") + kMsgFatalDelete +
           Detail(kWork, "in Benutzung"),
       TrimResult::kWorkFileDeletedLate, true, kKept, "", std::nullopt},
      {"the final deletion fails for good", "ByDate",
       [](MemoryEnv& env) { env.faults().Fail(Call::kUnlink, kWork, EBUSY, 0, -1); }, "report",
       kMsgFatalDelete + Detail(kWork, "in Benutzung"), TrimResult::kWorkFileDeletedLate, true,
       kKept, "", std::nullopt},
      {"a read error in the log", "ByLines",
       [](MemoryEnv& env) { env.faults().Fail(Call::kReadAt, kLog, EIO, 0, -1); }, "",
       kMsgReadFailed + Detail(kLog, kIo), TrimResult::kLogReadFailed, false, kOld, std::nullopt,
       std::nullopt},
      {"a read error in the log", "ByBytes",
       [](MemoryEnv& env) { env.faults().Fail(Call::kReadAt, kLog, EIO, 0, -1); },
       "Länge des alten LogFiles              : 201 Bytes.\n", kMsgReadFailed + Detail(kLog, kIo),
       TrimResult::kLogReadFailed, false, kOld, std::nullopt, std::nullopt},
      {"a read error in the log", "ByDate",
       [](MemoryEnv& env) { env.faults().Fail(Call::kReadAt, kLog, EIO, 0, -1); }, "",
       kMsgReadFailed + Detail(kLog, kIo), TrimResult::kLogReadFailed, false, kOld, std::nullopt,
       std::nullopt},
  };
  for (const ProcedureCase& c : cases) {
    for (const Trimmer& t : Trimmers()) {
      // The deletion and read-error rows come once per trimmer, because the trimmers differ in
      // what they print or in how they go on.
      if (c.kind.empty() || c.kind == t.kind) Check(c, t);
    }
  }
}

// A log of the ten dated lines with CR LF or LF line ends, and a trimmer
// that keeps its last `keep` of them, each way.
std::string DatedText(int first, int last, bool crlf) {
  std::string text = DatedLines(first, last);
  if (crlf) return text;
  std::string lf;
  for (char c : text) {
    // Dropping the CR makes each line one byte shorter, so the ten lines come to 191 bytes instead
    // of 201.
    if (c != '\r') lf += c;
  }
  return lf;
}

std::function<TrimOutcome(const std::string&)> Keeping(const std::string& kind, int keep,
                                                       bool crlf) {
  if (kind == "ByLines") {
    return [keep](const std::string& log) {
      WriterLook writers(os::CurrentEnv());
      return CutItByLines(log, keep, RunMode::kReal, writers);
    };
  }
  if (kind == "ByBytes") {
    // The size is measured from the very lines to be kept: for 4 lines it is 81 bytes with CR LF
    // and 77 with LF.
    const int64_t bytes = static_cast<int64_t>(DatedText(11 - keep, 10, crlf).size());
    return [bytes](const std::string& log) {
      WriterLook writers(os::CurrentEnv());
      return CutItByBytes(log, bytes, RunMode::kReal, writers);
    };
  }
  // On 15 March 1994 the last 5 + keep days begin on day 11 - keep.
  return [keep](const std::string& log) {
    WriterLook writers(os::CurrentEnv());
    // The five extra days are 11 to 15 March, which have no line in the log. Keeping 4 asks for 9
    // days, from 7 March on; keeping 8 asks for 13, from 3 March on.
    return CutItByDate(log, 5 + keep, EveryLineDated(), RunMode::kReal, writers);
  };
}

// One combination of trimmer, amount kept and line end, for the test that crashes a run at each of
// its calls.
struct Shape {
  std::string kind;
  int keep;
  bool crlf;
  std::string Name() const {
    return kind + ", keeping " + std::to_string(keep) + " of 10 lines, " + (crlf ? "CR LF" : "LF");
  }
  // The report is empty because the tests on shapes compare files and results, not statistics.
  Trimmer trimmer() const { return {kind, Keeping(kind, keep, crlf), ""}; }
};

// Gives 3 * 2 * 2 = 12 shapes.
std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  for (const std::string kind : {"ByLines", "ByBytes", "ByDate"}) {
    // With CR LF, keeping 4 lines takes bytes 120 to 201 to the front, where they do not reach
    // their old place. Keeping 8 takes bytes 40 to 201 to the range 0 to 161, which overlaps the
    // source, so the order of copying matters.
    for (int keep : {4, 8}) {
      for (bool crlf : {true, false}) shapes.push_back({kind, keep, crlf});
    }
  }
  return shapes;
}

// A directory /logs with `log` as the log, on 15 March 1994, in blocks of
// 16 bytes so that the new content has whole blocks and a tail.
void BuildWith(MemoryEnv& env, const std::string& log) {
  env.set_now(k15March1994Noon);
  // With 16-byte blocks the 81 kept bytes are five whole blocks and one byte more. The 77 bytes of
  // the LF form are four blocks and 13 bytes.
  env.set_block_size(16);
  env.tree().AddDirectory("/logs");
  env.tree().AddFile(kLog, log);
}

// What an uninterrupted run of `t` makes of `log`.
std::string TrimmedClean(const Trimmer& t, const std::string& log) {
  MemoryEnv env;
  BuildWith(env, log);
  EXPECT_EQ(RunTrimmer(env, t).outcome.result, TrimResult::kDone);
  return env.Picture(View::kNow).File(kLog).value_or("(none)");
}

// The next run on what `left` holds, after a writer appended `appended`.
struct NextRun {
  MemoryEnv env;
  TrimRun run;
};

// Stands for a new process after the first has ended. It starts from the files in the picture
// alone: faults, locks and open descriptors of the earlier run are not carried over.
std::unique_ptr<NextRun> RunNext(const testenv::Image& left, const Trimmer& t,
                                 const std::string& appended, const std::string& path = kLog) {
  auto next = std::make_unique<NextRun>();
  next->env.set_now(k15March1994Noon);
  next->env.set_block_size(16);
  next->env.tree().Load(left);
  // The lines go to the main log even where the path names another one. They are there before the
  // run starts, as if a writer had been busy between the two runs.
  if (!appended.empty()) next->env.AppendByAnother(kLog, appended);
  next->run = RunTrimmer(next->env, t, path);
  return next;
}

// The names in /logs besides the log.
std::vector<std::string> Others(const testenv::Image& image) {
  std::vector<std::string> others;
  for (const auto& [path, content] : image.files) {
    // Any work file, record or kept copy that a run leaves behind appears in this list, so
    // comparing it with an empty one proves that the run tidied up.
    if (path != kLog && path.starts_with("/logs/")) others.push_back(path);
  }
  return others;
}

// Lines written by others while the log is being trimmed were not there when the trimmer chose.
// They must follow the kept part unchanged, whatever step of the replacement they fall into.
TEST(TrimProcedure, CarriesLinesAppendedDuringTheRunIntoTheNewLog) {
  // Bare LF, CR LF, and a last line not finished yet, as they are.
  const std::string kLate = "11.03.1994 late 1\n12.03.1994 late 2\r\n13.03.1994 late 3";
  // The moments follow the order of the procedure, from the end of reading to the cut. A skip of 1
  // lets the first matching call pass, so the last row acts before the second collapse call on the
  // log.
  const struct {
    const char* what;
    Call call;  // the writer appends right before this call on the path
    std::string path;
    int skip;
  } moments[] = {
      {"after the log was read", Call::kClose, kWork, 0},
      {"before the record is made", Call::kOpen, kRecord, 0},
      {"right before the program's own append", Call::kWrite, kLog, 0},
      {"while the log is overwritten", Call::kStartWriteBack, kLog, 0},
      {"right before the collapse", Call::kCollapse, kLog, 1},
  };
  for (const Trimmer& t : Trimmers()) {
    for (const auto& moment : moments) {
      SCOPED_TRACE(t.kind + ": lines appended " + moment.what);
      MemoryEnv env;
      BuildWith(env, kOld);
      // The hook runs inside the program's own call, just before it takes effect, which puts the
      // append at an exact point without any threads.
      env.faults().Before(
          moment.call, moment.path, [&env, &kLate] { env.AppendByAnother(kLog, kLate); },
          moment.skip);
      TrimRun run = RunTrimmer(env, t);
      // The statistics still speak of ten old lines: they were made from the log as it was when
      // the trimmer read it.
      EXPECT_EQ(run.output, "Bearbeite " + kLog + ".\n" + t.report);
      EXPECT_EQ(run.outcome.result, TrimResult::kDone);
      // The late lines do not count against the limit. After ByLines with 4 the log holds four
      // kept lines and three late ones, not the last four of all.
      EXPECT_EQ(env.Picture(View::kNow).File(kLog), kKept + kLate);
      EXPECT_EQ(Others(env.Picture(View::kNow)), std::vector<std::string>{});
    }
  }
}

// These runs fail once the cut has begun, so the log may be partly overwritten or marked. What
// makes that bearable is the record left in the directory, which lets any later run there complete
// the cut.
TEST(TrimProcedure, AReplacementCutShortIsFinishedByAnyEntryOfItsDirectory) {
  const struct {
    const char* what;
    std::function<void(MemoryEnv&)> arrange;
    std::string message;  // after the statistics
    TrimResult result;
  } failures[] = {
      {"the overwrite fails",
       [](MemoryEnv& env) { env.faults().Fail(Call::kCopyRange, kLog, ENOSPC); },
       kMsgReplaceFailed + Detail(kLog, "Datenträger voll") + FinishedNext(kLog),
       TrimResult::kLogPartlyWritten},
      {"the overwritten log cannot be synced",
       [](MemoryEnv& env) { env.faults().Fail(Call::kSyncData, kLog, EIO, 1); },
       kMsgReplaceFailed + Detail(kLog, "Ein-/Ausgabefehler") + FinishedNext(kLog),
       TrimResult::kLogPartlyWritten},
      {"a writer always appends first",
       [](MemoryEnv& env) {
         // The line gets in before each write to the log, without end, so the program's own append
         // does not find the log's end where it expects it, however often it tries. It then gives
         // up with a result of its own.
         env.faults().Before(
             Call::kWrite, kLog, [&env] { env.AppendByAnother(kLog, "14.03.1994 w\n"); }, 0, -1);
       },
       "LogFile wurde ohne Pause beschrieben und konnte nicht gekuerzt werden ! Abbruch ...\n" +
           FinishedNext(kLog),
       TrimResult::kCutNotMade},
  };
  for (const Trimmer& t : Trimmers()) {
    for (const auto& failure : failures) {
      SCOPED_TRACE(t.kind + ": " + failure.what);
      MemoryEnv env;
      BuildWith(env, kOld);
      // Has the same content as the log, so that the next run's statistics for it are again the
      // trimmer's report.
      env.tree().AddFile("/logs/other", kOld);
      failure.arrange(env);
      TrimRun run = RunTrimmer(env, t);
      EXPECT_EQ(run.output, "Bearbeite " + kLog + ".\n" + t.report + failure.message);
      EXPECT_EQ(run.outcome.result, failure.result);
      int writes = 0;
      for (const std::string& call : env.faults().trace()) {
        // The hook added one line before each of these writes, so their number is also the number
        // of lines the writer has put into the log.
        if (call == "write " + kLog) ++writes;
      }
      const bool writer = failure.result == TrimResult::kCutNotMade;
      // The next run, for another log of the directory, finishes it first.
      std::unique_ptr<NextRun> next = RunNext(env.Picture(View::kNow), t, "", "/logs/other");
      // The old cut is finished after the heading of the new entry and before its statistics, and
      // the line names the log that was finished, not the one being trimmed.
      EXPECT_EQ(next->run.output,
                "Bearbeite /logs/other.\n" + Interrupted(kLog, " fertiggestellt.") + t.report);
      EXPECT_EQ(next->run.outcome.result, TrimResult::kDone);
      testenv::Image after = next->env.Picture(View::kNow);
      // The writer's lines, if any, follow the kept ones, once each.
      std::string lines;
      // Stays empty for the other two failures, where no writer was at work.
      for (int i = 0; writer && i < writes; ++i) lines += "14.03.1994 w\n";
      EXPECT_EQ(after.File(kLog), kKept + lines);
      EXPECT_EQ(after.File("/logs/other"), kKept);
      // The record and the work file of the finished cut are gone as well, so a third run would
      // find nothing to resume.
      EXPECT_EQ(Others(after), std::vector<std::string>{"/logs/other"});
    }
  }
}

// A record that reads whole and names the log, whose inode number no file
// of a run has: its log is another file now.
CutRecord RecordOfAnotherFile() {
  CutRecord record;
  record.log_name = "log";
  record.log_origin.inode = 99;
  record.consumed = 201;
  record.new_size = 80;
  record.block = 16;
  // A fixed pattern gives the same marker each time, so a test can build a log that carries it.
  // Another test flips the first byte to get the marker of a different cut.
  for (size_t i = 0; i < record.nonce.size(); ++i) record.nonce[i] = static_cast<uint8_t>(i + 1);
  return record;
}

// A leftover record that is no use must not block the directory. It is moved aside with its work
// file, the reason is printed, and the entry is then trimmed as if nothing had been there.
TEST(TrimProcedure, ARecordThatCannotBeAppliedIsKeptAndTheEntryGoesOn) {
  const CutRecord valid = RecordOfAnotherFile();
  auto slot = [](CutRecord r) { return EncodeRecordSlot(r); };
  CutRecord outside = valid;
  // The name would lead out of the directory, so the record is refused although it is encoded
  // properly.
  outside.log_name = "../etc/log";
  std::string other_version = slot(valid);
  // Only byte 12 changes, and the expected reason is another version, not damage: a newer or older
  // record must be told apart from a broken one.
  other_version[12] = 1;  // the version before
  // The line names the record where the record itself is refused. Where it reads whole but its log
  // is a different file, the line names that log.
  const struct {
    const char* what;
    std::string record;
    std::string named;  // the log or record the line names
    std::string why;
  } cases[] = {
      {"a record cut short", slot(valid).substr(0, 40), kRecord, "Aufzeichnung unvollständig"},
      {"a record of another version", other_version, kRecord, "Aufzeichnung einer anderen Version"},
      {"a damaged record", "not a record at all, but something else\n", kRecord,
       "Aufzeichnung beschädigt"},
      {"a record that names a log outside its directory", slot(outside), kRecord,
       "Aufzeichnung nennt ein LogFile außerhalb des Verzeichnisses"},
      {"a record whose log is another file now", slot(valid), kLog,
       "LogFile fehlt oder ist eine andere Datei"},
  };
  for (const Trimmer& t : Trimmers()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(t.kind + ": " + c.what);
      MemoryEnv env;
      BuildWith(env, kOld);
      // Owner 0 makes it count as the program's own. The same file belonging to user 1000 is left
      // in place and stops the entry, as another test shows.
      env.tree().AddFile(kRecord, c.record, 0, 0600);
      env.tree().AddFile(kWork, "its work file\n", 0, 0600);
      TrimRun run = RunTrimmer(env, t);
      EXPECT_EQ(run.output, "Bearbeite " + kLog + ".\n" +
                                Interrupted(c.named, " nicht fortgesetzt (" + c.why +
                                                         "), die Aufzeichnung bleibt in " +
                                                         kRecord + ".kept.") +
                                t.report);
      EXPECT_EQ(run.outcome.result, TrimResult::kDone);
      testenv::Image after = env.Picture(View::kNow);
      EXPECT_EQ(after.File(kLog), kKept);
      // Both files are kept with their bytes unchanged, since they may be all that is left of an
      // earlier cut. Moving them also frees the two names, which the entry needs for its own work
      // file and record.
      EXPECT_EQ(after.File(kRecord + ".kept"), c.record);
      EXPECT_EQ(after.File(kWork + ".kept"), "its work file\n");
      EXPECT_EQ(after.File(kRecord), std::nullopt);
    }
  }
}

TEST(TrimProcedure, ALogThatHoldsTheMarkerOfACutNoRecordCanFinishIsLeftAsItIs) {
  // The log was marked by a cut whose start may be overwritten already; its
  // record cannot be applied. The log is neither finished nor trimmed anew.
  const CutRecord valid = RecordOfAnotherFile();
  // The marker carries the same nonce, size and block as the record: 201 is the length of the old
  // log, where the marker starts, and 16 is the block size. This is how record and log are
  // recognised as parts of one cut.
  const std::string marked = kOld + OwnAppend(valid.nonce, 201, 16, "");
  auto slot = [](CutRecord r) { return EncodeRecordSlot(r); };
  // A record of a different cut of a different log: name, inode and nonce all differ from the
  // first one.
  CutRecord other_log = valid;
  other_log.log_name = "other";
  other_log.log_origin.inode = 98;
  other_log.nonce[0] ^= 0xff;
  std::string other_version = slot(valid);
  other_version[12] = 1;  // the version before
  const std::string kKeptRecord = kRecord + ".kept";
  // Where the record was the program's own and still had its plain name, it is first moved to
  // .kept, and the detail names the new place. A record of another user stays where it is. Its
  // content does not count either: the last row blocks the log with a record that speaks of
  // another log, while the same record owned by root, in the table further down, lets the trim go
  // ahead.
  const struct {
    const char* what;
    std::string name;  // the record's file
    std::string record;
    uid_t owner;
    std::string earlier;  // the line about the record that comes first
    std::string named;    // the record that the detail names
    std::string why;
  } cases[] = {
      {"a record cut short", kRecord, slot(valid).substr(0, 40), 0,
       Interrupted(kRecord,
                   " nicht fortgesetzt (Aufzeichnung unvollständig), die Aufzeichnung "
                   "bleibt in " +
                       kKeptRecord + "."),
       kKeptRecord, "Aufzeichnung unvollständig"},
      {"a record of another version", kRecord, other_version, 0,
       Interrupted(kRecord,
                   " nicht fortgesetzt (Aufzeichnung einer anderen Version), die "
                   "Aufzeichnung bleibt in " +
                       kKeptRecord + "."),
       kKeptRecord, "Aufzeichnung einer anderen Version"},
      {"a record whose log is another file now", kRecord, slot(valid), 0,
       Interrupted(kLog,
                   " nicht fortgesetzt (LogFile fehlt oder ist eine andere Datei), die "
                   "Aufzeichnung bleibt in " +
                       kKeptRecord + "."),
       kKeptRecord, "passt nicht zu diesem LogFile"},
      {"a record kept by a run before", kRecord + ".kept.3", slot(valid), 0, "",
       kRecord + ".kept.3", "passt nicht zu diesem LogFile"},
      {"a damaged record kept by a run before", kKeptRecord,
       "not a record at all, but something else\n", 0, "", kKeptRecord, "Aufzeichnung beschädigt"},
      {"another user's record", kRecord, slot(valid), 1000, "", kRecord,
       "nicht vom Programm angelegt"},
      {"another user's kept record", kKeptRecord, slot(other_log), 1000, "", kKeptRecord,
       "nicht vom Programm angelegt"},
  };
  for (const Trimmer& t : Trimmers()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(t.kind + ": " + c.what);
      MemoryEnv env;
      BuildWith(env, marked);
      env.tree().AddFile(c.name, c.record, c.owner, 0600);
      TrimRun run = RunTrimmer(env, t);
      EXPECT_EQ(run.output,
                "Bearbeite " + kLog + ".\n" + c.earlier +
                    "LogFile enthält ein abgebrochenes Kürzen, das nicht fortgesetzt werden "
                    "kann ! Abbruch ...\n" +
                    Detail(kLog, "trägt die Markierung eines abgebrochenen Kürzens; Aufzeichnung " +
                                     c.named + " (" + c.why +
                                     "); von Hand fertigstellen oder zurücknehmen, siehe man "
                                     "stoppel, REPAIRING BY HAND"));
      EXPECT_EQ(run.outcome.result, TrimResult::kUnfinishedCut);
      // Only this log is given up; the driver may go on with its other entries.
      EXPECT_FALSE(run.outcome.run_must_end);
      testenv::Image after = env.Picture(View::kNow);
      EXPECT_EQ(after.File(kLog), marked);
      EXPECT_EQ(after.File(c.named), c.record);
      // The entry made no work file or record of its own, so the one record is all there is
      // besides the log.
      EXPECT_EQ(Others(after), std::vector<std::string>{c.named});
    }
  }
  // Only a marker of the record's own cut counts for a record that reads
  // whole, and only in the log it names.
  const struct {
    // The counterpart to the rows above: a record and a marker are both present, but they do not
    // belong together, so the log must be trimmed.
    const char* what;
    CutRecord record;
    std::string log;
  } trimmed[] = {
      {"a marker of another cut", valid, kOld + OwnAppend(other_log.nonce, 201, 16, "")},
      {"a record of another log", other_log, marked},
  };
  for (const auto& c : trimmed) {
    SCOPED_TRACE(c.what);
    MemoryEnv env;
    BuildWith(env, c.log);
    env.tree().AddFile(kKeptRecord, slot(c.record), 0, 0600);
    TrimRun run = RunTrimmer(env, Trimmers()[0]);
    EXPECT_EQ(run.outcome.result, TrimResult::kDone) << run.output;
    // The exact content is not what this part is about; it is enough that the log did change.
    EXPECT_NE(env.Picture(View::kNow).File(kLog), c.log);
  }
  // A dry run says what the run would say, and changes nothing.
  MemoryEnv env;
  BuildWith(env, marked);
  env.tree().AddFile(kKeptRecord, slot(valid), 0, 0600);
  const testenv::Image before = env.Picture(View::kNow);
  const Trimmer dry{"ByLines, dry run",
                    [](const std::string& log) {
                      WriterLook writers(os::CurrentEnv());
                      return CutItByLines(log, 4, RunMode::kDryRun, writers);
                    },
                    ""};
  TrimRun run = RunTrimmer(env, dry);
  EXPECT_EQ(run.outcome.result, TrimResult::kUnfinishedCut) << run.output;
  // Compares the whole picture, so the kept record must be unchanged too, not just the log.
  EXPECT_EQ(env.Picture(View::kNow), before);
}

// A stop is harmless while the log is only being read, and the entry gives up there. Once the
// change of the log has begun it has to be carried through, as stopping would leave a half-made
// cut.
TEST(TrimProcedure, ATerminationSignalStopsTheEntryAtItsNextReadButNotTheChangeOfTheLog) {
  for (const Trimmer& t : Trimmers()) {
    SCOPED_TRACE(t.kind);
    // While the log is read: no message of the entry's own, no work file.
    {
      MemoryEnv env;
      Build(env);
      // Hooks both kinds of read, so the signal arrives at the trimmer's first read whichever call
      // it uses.
      for (Call read : {Call::kRead, Call::kReadAt}) {
        env.faults().Before(read, kLog, [] { os::NoteStopSignal(SIGINT); });
      }
      TrimRun run = RunTrimmer(env, t);
      // The noted signal belongs to the process, not to the Env. Left set, it would stop the runs
      // that follow in the same test program.
      os::NoteStopSignal(0);
      // What the trimmer printed before its first read, and nothing else.
      const std::string whole = "Bearbeite " + kLog + ".\n" + t.report;
      // The output has to be a true beginning of the full one. It may be longer than the heading,
      // because ByBytes prints the old length before it reads, but it must not reach the end of
      // the report.
      EXPECT_TRUE(whole.starts_with(run.output) && run.output.size() < whole.size()) << run.output;
      EXPECT_EQ(run.outcome.result, TrimResult::kStopped);
      EXPECT_EQ(env.Picture(View::kNow).File(kLog), kOld);
      EXPECT_EQ(Others(env.Picture(View::kNow)), std::vector<std::string>{});
    }
    // While the log is changed: the change goes on to its end.
    {
      MemoryEnv env;
      Build(env);
      // Comes with the first write to the log, the point from which the change may no longer be
      // broken off.
      env.faults().Before(Call::kWrite, kLog, [] { os::NoteStopSignal(SIGTERM); });
      TrimRun run = RunTrimmer(env, t);
      // Read before it is cleared. It shows that the signal did arrive and is still noted after
      // the entry, so the caller can act on it then.
      const int noted = os::StopSignal();
      os::NoteStopSignal(0);
      EXPECT_EQ(noted, SIGTERM);
      EXPECT_EQ(run.output, "Bearbeite " + kLog + ".\n" + t.report);
      EXPECT_EQ(run.outcome.result, TrimResult::kDone);
      EXPECT_EQ(env.Picture(View::kNow).File(kLog), kKept);
      EXPECT_EQ(Others(env.Picture(View::kNow)), std::vector<std::string>{});
    }
  }
}

TEST(TrimProcedure, AWorkFileThatCannotBeKeptUnderANameOfItsOwnIsNeverRemoved) {
  // The record cannot be applied, and its work file (perhaps the only whole
  // copy of a new content) cannot be renamed: it stays, read-only, and the
  // entry cannot make its own work file.
  for (const Trimmer& t : Trimmers()) {
    SCOPED_TRACE(t.kind);
    MemoryEnv env;
    BuildWith(env, kOld);
    env.tree().AddFile(kRecord, "not a record at all, but something else\n", 0, 0600);
    env.tree().AddFile(kWork, "its work file\n", 0, 0600);
    // The fault names the work file, so the record can still be moved aside and the message about
    // it appears as usual.
    env.faults().Fail(Call::kRename, kWork, EIO);
    TrimRun run = RunTrimmer(env, t);
    EXPECT_EQ(run.output, "Bearbeite " + kLog + ".\n" +
                              Interrupted(kRecord,
                                          " nicht fortgesetzt (Aufzeichnung beschädigt), die "
                                          "Aufzeichnung bleibt in " +
                                              kRecord + ".kept.") +
                              kMsgWorkNotOpened +
                              Detail(kWork, "ein Eintrag dieses Namens ist im Weg"));
    // The entry would need this name for its own work file. It gives up instead of overwriting
    // what is there, and the log stays as it was.
    EXPECT_EQ(run.outcome.result, TrimResult::kWorkFileNotOpened);
    testenv::Image after = env.Picture(View::kNow);
    EXPECT_EQ(after.File(kWork), "its work file\n");
    // The changed mode is the protection that remains when the renaming is not possible.
    EXPECT_EQ(after.permissions[kWork], kKeptWorkFileMode);
    EXPECT_EQ(after.File(kLog), kOld);
  }
}

TEST(TrimProcedure, ARecordFileThisProgramDidNotMakeIsLeftAlone) {
  for (const Trimmer& t : Trimmers()) {
    SCOPED_TRACE(t.kind);
    MemoryEnv env;
    BuildWith(env, kOld);
    // The content would be refused anyway; it is the owner that decides here. The file is neither
    // read as a record nor moved aside, so no line about an interrupted cut is expected.
    env.tree().AddFile(kRecord, "planted\n", 1000, 0600);  // another user's
    TrimRun run = RunTrimmer(env, t);
    EXPECT_EQ(run.output, "Bearbeite " + kLog + ".\n" + kMsgWorkNotOpened +
                              Detail(kRecord, "ein Eintrag dieses Namens ist im Weg"));
    EXPECT_EQ(run.outcome.result, TrimResult::kWorkFileNotOpened);
    EXPECT_EQ(env.Picture(View::kNow).File(kLog), kOld);
    EXPECT_EQ(env.Picture(View::kNow).File(kRecord), "planted\n");
  }
}

// The broadest check of the procedure: it tries each point at which a run can be cut off, for all
// shapes and three kinds of run, and asks of the following run one result only.
TEST(TrimProcedure, WhereverARunStopsTheNextRunGivesWhatUninterruptedRunsGive) {
  // A crash before every call of a run (a kill: the files as they are; a
  // power cut: as last synced), of every kind, keeping less and more than
  // it cuts, CR LF and LF, also for runs that fail on their way; then a
  // writer appends two lines and the next run trims. The log must be what
  // uninterrupted runs give, trim, append, trim or append, trim, with no
  // other file left.
  const struct {
    const char* what;
    std::function<void(MemoryEnv&)> arrange;
  } runs[] = {
      {"a run", [](MemoryEnv&) {}},
      {"a run on a file system that cannot collapse",
       [](MemoryEnv& env) { env.set_collapse_supported(false); }},
      {"a run whose overwrite fails",
       [](MemoryEnv& env) { env.faults().Fail(Call::kCopyRange, kLog, ENOSPC); }},
  };
  for (const Shape& shape : Shapes()) {
    const Trimmer t = shape.trimmer();
    const std::string old = DatedText(1, 10, shape.crlf);
    const std::string appended = DatedText(11, 12, shape.crlf);
    // Two results are right, since a crash may come before or after the point from which the cut
    // counts as made. If before, the lines are appended to the old log and trimmed with it; if
    // after, they are added to the trimmed log and that is trimmed once more.
    const std::string trim_append_trim = TrimmedClean(t, TrimmedClean(t, old) + appended);
    const std::string append_trim = TrimmedClean(t, old + appended);
    for (const auto& r : runs) {
      MemoryEnv whole_run;
      BuildWith(whole_run, old);
      r.arrange(whole_run);
      RunTrimmer(whole_run, t);
      // A first run without a crash tells how many calls there are. The runs below repeat it with
      // the same files, clock and faults, so call n is the same step each time; the trace names it
      // at index n - 1.
      const int calls = whole_run.faults().calls();
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(testing::Message()
                     << shape.Name() << ", " << r.what << ": crash before call " << n << " ("
                     << whole_run.faults().trace()[static_cast<size_t>(n - 1)] << ")");
        MemoryEnv env;
        BuildWith(env, old);
        r.arrange(env);
        env.faults().CrashBefore(n);
        RunTrimmer(env, t);
        // Guards the count: if the run ended before reaching call n, the rest of the round would
        // test an ordinary run and prove nothing.
        ASSERT_TRUE(env.faults().crashed());
        // Both pictures come from the same crash. The second holds only what had been synced, so a
        // missing or misplaced sync shows there even if the first one passes.
        for (View view : {View::kNow, View::kDurable}) {
          SCOPED_TRACE(view == View::kNow ? "killed" : "power lost");
          std::unique_ptr<NextRun> next = RunNext(env.CrashPicture(view), t, appended);
          // The next Env has no faults and can collapse, so even after a run whose overwrite
          // failed this one has to reach the end.
          EXPECT_EQ(next->run.outcome.result, TrimResult::kDone) << next->run.output;
          testenv::Image after = next->env.Picture(View::kNow);
          const std::optional<std::string> log = after.File(kLog);
          EXPECT_TRUE(log == trim_append_trim || log == append_trim)
              << testsupport::Escaped(log.value_or("(none)"));
          // Finishing or discarding the interrupted cut must also clear away its work file and
          // record.
          EXPECT_EQ(Others(after), std::vector<std::string>{});
        }
      }
    }
  }
}

// A trimmer made for the test: it keeps the ranges it is given, or fails as
// it is told, and notes what the job showed it.
class FixedChooser : public LogChooser {
 public:
  // The ranges are kept in the order given, so they should be listed as they lie in the log.
  explicit FixedChooser(std::vector<textio::ByteRange> keep) : keep_(std::move(keep)) {}
  // Takes any ready-made choice, not just a failed one: a test also passes one that says nothing
  // was cut.
  explicit FixedChooser(Choice failure) : failure_(failure) {}

  void Begin() override { began_ = true; }
  Choice Choose(const LogView& log, KeptPart& kept) override {
    // Noted before anything else, so the view can be checked whatever the choice turns out to be.
    seen_ = log;
    began_before_choose_ = began_;
    // A fixed choice wins over the ranges, and nothing is kept in that case.
    if (failure_) return *failure_;
    textio::Scratch scratch;
    int64_t total = 0;
    for (const textio::ByteRange& range : keep_) {
      os::Status copied = kept.Keep(range.begin, range.end, scratch);
      // Passes the errno on as a read failure, as the job expects of a chooser whose copying went
      // wrong.
      if (!copied.ok()) return Choice::ReadFailed(copied.error());
      total += range.size();
    }
    // Something counts as cut as soon as the ranges hold fewer bytes than the log. Keeping bytes 0
    // to 20 and 160 to 201 of the 201 gives a total of 61 and a cut of 140.
    return Choice::Kept(
        total < log.size,
        {.unit = TrimFigures::Unit::kBytes, .total = log.size, .cut = log.size - total});
  }

  const LogView& seen() const { return seen_; }
  bool began_before_choose() const { return began_before_choose_; }

 private:
  std::vector<textio::ByteRange> keep_;
  std::optional<Choice> failure_;
  bool began_ = false;
  // Copied at the moment of choosing, so it tells whether Begin came first and not merely whether
  // it was called at some time.
  bool began_before_choose_ = false;
  LogView seen_;
};

// Wraps the chooser as a trimmer, so a run of the bare job gets the same capture of output and the
// same check for open descriptors as the full trimmers.
TrimRun RunChooser(MemoryEnv& env, LogChooser& chooser, RunMode mode = RunMode::kReal) {
  const Trimmer t{"chooser",
                  [&chooser, mode](const std::string& log) {
                    WriterLook writers(os::CurrentEnv());
                    // The look at the writers is declared before the job, so it is still there for
                    // as long as the job refers to it.
                    TrimJob job(
                        log, {.remove_after_open_failure = true, .final_deletion_is_fatal = false},
                        mode, writers);
                    return job.Run(chooser);
                  },
                  ""};
  return RunTrimmer(env, t);
}

TEST(TrimJobRun, TheLogBecomesTheRangesTheTrimmerKept) {
  // Line 1 and lines 9 and 10: the kept part is not one piece of the log.
  const size_t line2 = kOld.find("02.03");
  const size_t line9 = kOld.find("09.03");
  MemoryEnv env;
  Build(env);
  env.set_now(k15March1994Noon);
  // These are the ranges 0 to 20 and 160 to 201. The gap between them shows that the job is not
  // limited to keeping the end of a log.
  FixedChooser chooser({{0, static_cast<int64_t>(line2)},
                        {static_cast<int64_t>(line9), static_cast<int64_t>(kOld.size())}});
  TrimRun run = RunChooser(env, chooser);
  // No statistics appear, because this chooser prints none; the heading comes from the job.
  EXPECT_EQ(run.output, "Bearbeite " + kLog + ".\n");
  EXPECT_EQ(run.outcome.result, TrimResult::kDone);
  EXPECT_FALSE(run.outcome.run_must_end);
  EXPECT_TRUE(chooser.began_before_choose());
  EXPECT_EQ(chooser.seen().size, static_cast<int64_t>(kOld.size()));
  testenv::Image after = env.Picture(View::kNow);
  EXPECT_EQ(after.File(kLog), kOld.substr(0, line2) + kOld.substr(line9));
  EXPECT_EQ(Others(after), std::vector<std::string>{});
}

TEST(TrimJobRun, MoreRangesThanAreListedGoThroughTheWorkFile) {
  // Every other line of a long log: more ranges than the kept part lists,
  // on both ways to cut the log.
  std::string log;
  std::string kept;
  std::vector<textio::ByteRange> ranges;
  // Half the lines are kept, so there are 50 ranges more than the limit, whatever its value.
  const int lines = 2 * static_cast<int>(textio::BufferedWriter::kMaxCopiedRanges) + 100;
  for (int n = 0; n < lines; ++n) {
    const std::string line = "line " + std::to_string(n) + "\n";
    if (n % 2 == 1) {
      ranges.push_back(
          {static_cast<int64_t>(log.size()), static_cast<int64_t>(log.size() + line.size())});
      kept += line;
    }
    log += line;
  }
  for (bool collapse : {true, false}) {
    SCOPED_TRACE(collapse ? "collapse" : "cut to length");
    MemoryEnv env;
    BuildWith(env, log);
    env.set_collapse_supported(collapse);
    FixedChooser chooser(ranges);
    TrimRun run = RunChooser(env, chooser);
    EXPECT_EQ(run.outcome.result, TrimResult::kDone) << run.output;
    testenv::Image after = env.Picture(View::kNow);
    EXPECT_EQ(after.File(kLog), kept);
    EXPECT_EQ(Others(after), std::vector<std::string>{});
  }
}

// The job turns the choice into message and result without touching the log. The outcome must be
// the same in a dry run, as none of these choices leads to a change.
TEST(TrimJobRun, EachChoiceThatFailsGivesItsMessageAndResultAndLeavesTheLog) {
  // An EINTR without a noted signal is treated as an ordinary read error. For an unreadable date
  // the job adds no message of its own, only the result.
  const struct {
    const char* what;
    Choice choice;
    std::string said;
    TrimResult result;
  } cases[] = {
      {"a read failed", Choice::ReadFailed(EIO),
       kMsgReadFailed + Detail(kLog, "Ein-/Ausgabefehler"), TrimResult::kLogReadFailed},
      {"a read was interrupted, no signal noted", Choice::ReadFailed(EINTR),
       kMsgReadFailed + Detail(kLog, CauseOf(EINTR)), TrimResult::kLogReadFailed},
      {"a date could not be read", Choice::DateUnreadable(), "", TrimResult::kDateUnreadable},
      {"nothing was cut", Choice::Kept(false, {}), "", TrimResult::kDone},
  };
  for (const auto& c : cases) {
    for (RunMode mode : {RunMode::kReal, RunMode::kDryRun}) {
      SCOPED_TRACE(testing::Message() << c.what << (mode == RunMode::kDryRun ? ", dry run" : ""));
      MemoryEnv env;
      Build(env);
      FixedChooser chooser(c.choice);
      TrimRun run = RunChooser(env, chooser, mode);
      EXPECT_EQ(run.output, "Bearbeite " + kLog + ".\n" + c.said);
      EXPECT_EQ(run.outcome.result, c.result);
      EXPECT_FALSE(run.outcome.run_must_end);
      testenv::Image after = env.Picture(View::kNow);
      EXPECT_EQ(after.File(kLog), kOld);
      EXPECT_EQ(Others(after), std::vector<std::string>{});
    }
  }
}

TEST(TrimJobRun, AReadInterruptedByATerminationSignalStopsTheEntryWithoutAMessage) {
  MemoryEnv env;
  Build(env);
  // Must come before the choice is made: the same EINTR gives a stop when a signal is noted at
  // that moment, and a read failure otherwise.
  os::NoteStopSignal(SIGTERM);
  const Choice stopped = Choice::ReadFailed(EINTR);
  FixedChooser chooser(stopped);
  TrimRun run = RunChooser(env, chooser);
  os::NoteStopSignal(0);
  EXPECT_EQ(stopped.kind, Choice::Kind::kStopped);
  EXPECT_EQ(run.output, "Bearbeite " + kLog + ".\n");
  EXPECT_EQ(run.outcome.result, TrimResult::kStopped);
  EXPECT_EQ(env.Picture(View::kNow).File(kLog), kOld);
  EXPECT_EQ(Others(env.Picture(View::kNow)), std::vector<std::string>{});
}

TEST(TrimJobRun, EachTrimmerChoosesItsRangesAndFigures) {
  // The trimmers on the ten dated lines, keeping the last four, alone: what
  // they keep and the figures they give, with the report they print.
  const size_t line7 = kOld.find("07.03");
  const int64_t end = static_cast<int64_t>(kOld.size());
  const DateLayout layout = EveryLineDated();
  // Calls the choosers without the job around them, so a fault in what they keep is not confused
  // with one in replacing the log.
  LinesChooser lines(4);
  BytesChooser bytes(81);
  // The layout is a named variable that lives to the end of the test, as long as the chooser does.
  DatesChooser dates(9, layout);
  const struct {
    const Trimmer& trimmer;
    LogChooser& chooser;
    TrimFigures figures;
    textio::ByteRange kept;
  } cases[] = {
      {Trimmers()[0],
       lines,
       {TrimFigures::Unit::kLines, 10, 6},
       {static_cast<int64_t>(line7), end}},
      {Trimmers()[1],
       bytes,
       {TrimFigures::Unit::kBytes, 201, 119},
       {static_cast<int64_t>(line7), end}},
      {Trimmers()[2],
       dates,
       {TrimFigures::Unit::kLines, 10, 6},
       {static_cast<int64_t>(line7), end}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trimmer.kind);
    MemoryEnv env;
    Build(env);
    os::ScopedEnv use(env);
    const int log = *env.OpenAt(AT_FDCWD, kLog, O_RDONLY, 0);
    // Does what the job would do beforehand: the kept part needs a work file, even if it ends up
    // not using it.
    const int work = *env.OpenAt(AT_FDCWD, kWork, O_RDWR | O_CREAT | O_EXCL, 0600);
    KeptPart kept(log, work);
    Choice choice;
    const std::string said = testsupport::CaptureOutput([&] {
      // Keeps the order that the job keeps, Begin before Choose.
      c.chooser.Begin();
      choice = c.chooser.Choose({log, end, k15March1994Noon}, kept);
    });
    // The statistics come from the chooser, not from the job, since no job is running here.
    EXPECT_EQ(said, c.trimmer.report);
    EXPECT_EQ(choice.kind, Choice::Kind::kKept);
    EXPECT_TRUE(choice.something_cut);
    EXPECT_EQ(choice.figures.unit, c.figures.unit);
    EXPECT_EQ(choice.figures.total, c.figures.total);
    EXPECT_EQ(choice.figures.cut, c.figures.cut);
    EXPECT_EQ(kept.ranges(), std::vector<textio::ByteRange>{c.kept});
    EXPECT_FALSE(kept.in_work_file());
    EXPECT_TRUE(kept.Flush());
    // A single range is merely listed, not copied, so the work file is still empty even after the
    // flush.
    EXPECT_EQ(env.Picture(View::kNow).File(kWork), "");
  }
}

// ---- Writers that do not append ----

const std::string kMsgWriterWithoutAppend =
    "LogFile ist ohne O_APPEND zum Schreiben geöffnet, Kürzen hinterließe Nullbytes ! Abbruch "
    "...\n";

// Gives the processes as one ready text, so that the tests can check their order and the shortened
// list as well.
std::string WritersDetail(const std::string& log, const std::string& named) {
  return Detail(log, "geöffnet von " + named +
                         "; der Schreiber muss das LogFile zum Anhängen öffnen (>> statt >, "
                         "O_APPEND) oder nach dem Kürzen neu gestartet werden");
}

// Counts the looks in the trace of calls. The space after the name keeps a call with a longer name
// that begins the same way from being counted.
int LooksMade(const MemoryEnv& env) {
  const std::string look(testenv::NameOf(Call::kFilesOpenByOthers));
  return static_cast<int>(
      std::count_if(env.faults().trace().begin(), env.faults().trace().end(),
                    [&look](const std::string& call) { return call.starts_with(look + " "); }));
}

// A writer without O_APPEND holds its own position in the file. If it stood at 201 when the log is
// cut to 81 bytes, its next write would still land at 201 and leave 120 zero bytes before it, so
// such a log is reported and not cut.
TEST(TrimProcedure, ALogThatAnotherProcessWritesWithoutAppendIsNotCut) {
  const ProcedureCase cases[] = {
      {"a process writes it without O_APPEND", "",
       [](MemoryEnv& env) { env.OpenByAnother(4711, "nc", kLog, O_WRONLY | O_CREAT | O_TRUNC); },
       "report", kMsgWriterWithoutAppend + WritersDetail(kLog, "PID 4711 (nc)"),
       TrimResult::kWriterWithoutAppend, false, kOld, std::nullopt, std::nullopt},
      {"processes read and write it, one of them through a link", "",
       [](MemoryEnv& env) {
         // The link leads to the same file, so its user counts as a writer of the log, and O_RDWR
         // counts as writing.
         env.tree().AddSymlink("/logs/current", "log");
         env.OpenByAnother(812, "dbd", "/logs/current", O_RDWR);
         env.OpenByAnother(77, "sh", kLog, O_WRONLY);
         // Still expected once in the detail, which lists processes and not descriptors. PID 77
         // comes before 812 although it opened the log later.
         env.OpenByAnother(77, "sh", kLog, O_RDWR);  // the same process twice
       },
       "report", kMsgWriterWithoutAppend + WritersDetail(kLog, "PID 77 (sh), PID 812 (dbd)"),
       TrimResult::kWriterWithoutAppend, false, kOld, std::nullopt, std::nullopt},
      {"processes append to it, read it or write another file", "",
       [](MemoryEnv& env) {
         env.tree().AddFile("/logs/other", "");
         // None of the five is an obstacle: the first two append, the next two cannot write
         // through their descriptors, and the last writes a different file.
         env.OpenByAnother(10, "syslogd", kLog, O_WRONLY | O_APPEND);
         env.OpenByAnother(11, "app", kLog, O_RDWR | O_APPEND | O_CREAT);
         env.OpenByAnother(12, "tail", kLog, O_RDONLY);
         env.OpenByAnother(13, "less", kLog, O_PATH);
         env.OpenByAnother(14, "nc", "/logs/other", O_WRONLY);
       },
       "report", "", TrimResult::kDone, false, kKept, std::nullopt, std::nullopt},
      // Without /proc no writer can be seen: the log is trimmed as before.
      {"the look at other processes cannot be made", "",
       [](MemoryEnv& env) {
         env.OpenByAnother(4711, "nc", kLog, O_WRONLY);
         // The writer is there but cannot be seen. A failed look counts as no finding, because
         // otherwise no log could be trimmed where the look is impossible.
         env.faults().Fail(Call::kFilesOpenByOthers, "", ENOENT);
       },
       "report", "", TrimResult::kDone, false, kKept, std::nullopt, std::nullopt},
  };
  for (const ProcedureCase& c : cases) {
    for (const Trimmer& t : Trimmers()) Check(c, t);
  }
}

TEST(TrimProcedure, ADryRunReportsAWriterWithoutAppendAndChangesNothing) {
  MemoryEnv env;
  Build(env);
  env.OpenByAnother(4711, "nc", kLog, O_WRONLY);
  const testenv::Image before = env.Picture(View::kNow);
  const Trimmer dry{"ByLines, dry run",
                    [](const std::string& log) {
                      WriterLook writers(os::CurrentEnv());
                      return CutItByLines(log, 4, RunMode::kDryRun, writers);
                    },
                    ""};
  TrimRun run = RunTrimmer(env, dry);
  // The dry run gives the same statistics, message and detail as the real one, so the user learns
  // of the writer beforehand.
  EXPECT_EQ(run.output, "Bearbeite " + kLog + ".\n" + Trimmers()[0].report +
                            kMsgWriterWithoutAppend + WritersDetail(kLog, "PID 4711 (nc)"));
  EXPECT_EQ(run.outcome.result, TrimResult::kWriterWithoutAppend);
  EXPECT_EQ(env.Picture(View::kNow), before);
}

TEST(TrimProcedure, TheDetailNamesFiveWritersByProcessIdAndCountsTheRest) {
  struct Case {
    std::vector<pid_t> pids;
    std::string named;
  };
  // The processes open the log from the highest number down, which shows that the list is sorted.
  // Five are named; of seven, the last two appear as a count.
  const Case cases[] = {
      {{50, 40, 30, 20, 10}, "PID 10 (w), PID 20 (w), PID 30 (w), PID 40 (w), PID 50 (w)"},
      {{70, 60, 50, 40, 30, 20, 10},
       "PID 10 (w), PID 20 (w), PID 30 (w), PID 40 (w), PID 50 (w) und 2 weitere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    MemoryEnv env;
    Build(env);
    for (pid_t pid : c.pids) env.OpenByAnother(pid, "w", kLog, O_WRONLY);
    TrimRun run = RunTrimmer(env, Trimmers()[0]);
    EXPECT_EQ(run.output, "Bearbeite " + kLog + ".\n" + Trimmers()[0].report +
                              kMsgWriterWithoutAppend + WritersDetail(kLog, c.named));
  }
  // A command name is shown on one line.
  MemoryEnv env;
  Build(env);
  // The line feed and the byte 0x7F are each shown as a question mark, so a process cannot break
  // the message with its name.
  env.OpenByAnother(9, "a\nb\x7f", kLog, O_WRONLY);
  TrimRun run = RunTrimmer(env, Trimmers()[0]);
  EXPECT_NE(run.output.find(WritersDetail(kLog, "PID 9 (a?b?)")), std::string::npos) << run.output;
}

// One look is shared by all the entries of a run. The test goes through four entries and counts
// the looks after them, while processes come and go in between.
TEST(TrimProcedure, TheWritersAreLookedUpOnceARunWhenTheFirstLogIsToBeCut) {
  const std::string kSecond = "/logs/second";
  MemoryEnv env;
  Build(env);
  env.tree().AddFile(kSecond, kOld);
  env.OpenByAnother(21, "ends", kSecond, O_WRONLY);
  env.OpenByAnother(23, "stays", kSecond, O_WRONLY);
  // Stays in force for the whole test, as the entries are called directly here and not through
  // RunTrimmer.
  os::ScopedEnv use(env);
  // Made once, outside the entries, in contrast to the other tests; it carries what was seen from
  // one entry to the next.
  WriterLook writers(env);
  std::string output;
  auto entry = [&](const std::string& log, int64_t keep) {
    TrimOutcome outcome;
    output = testsupport::CaptureOutput(
        [&] { outcome = CutItByLines(log, keep, RunMode::kReal, writers); });
    return outcome.result;
  };
  // A log with nothing to cut needs no look.
  EXPECT_EQ(entry(kLog, 20), TrimResult::kDone);
  // The log has ten lines and 20 may stay, so nothing would be cut and no writer could be harmed.
  EXPECT_EQ(LooksMade(env), 0);
  EXPECT_EQ(entry(kLog, 4), TrimResult::kDone);
  EXPECT_EQ(LooksMade(env), 1);
  // The look stands for the rest of the run: a process that opens a log
  // since is not seen, one that closed it since writes it no more.
  env.EndByAnother(21);
  // Opened after the look was made, so the look does not know of it; the last entry is therefore
  // expected to cut the log all the same.
  env.OpenByAnother(22, "late", kLog, O_WRONLY);
  EXPECT_EQ(entry(kSecond, 4), TrimResult::kWriterWithoutAppend);
  // The process that ended is no longer named, although the look had found it and no second look
  // is made: what was seen is checked again for those who still have the log open.
  EXPECT_NE(output.find(WritersDetail(kSecond, "PID 23 (stays)")), std::string::npos) << output;
  EXPECT_EQ(entry(kLog, 2), TrimResult::kDone);
  EXPECT_EQ(LooksMade(env), 1);
  EXPECT_EQ(env.Picture(View::kNow).File(kSecond), kOld);
  EXPECT_EQ(env.Picture(View::kNow).File(kLog), DatedLines(9, 10));
}

}  // namespace
