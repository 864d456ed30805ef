// Trims that keep what they cut in an archive (rewrite/cut_archive.h), on
// the in-memory Env: the archive gets exactly the cut lines, a failure of
// the archive leaves the log and the archive as they were, a planted link,
// a file of the program's own, another log of the configuration or an
// archive that logs of more than one directory share is refused, and a
// crash before any call of a run leaves every line, after
// the next run, once in the log or in the archive.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/failure_cause.h"
#include "dates/date_layout.h"
#include "memory_env.h"
#include "test_support.h"
#include "trim/cut_by_bytes.h"
#include "trim/cut_by_date.h"
#include "trim/cut_by_lines.h"
#include "trim/writer_look.h"

namespace {

using trim::RunMode;
using trim::TrimOutcome;
using trim::TrimResult;
using trim::WriterLook;

using testenv::Call;
using testenv::MemoryEnv;
using testenv::View;

const std::string kLog = "/logs/log";
const std::string kArchive = "/logs/log.old";
constexpr int64_t k15March1994Noon = 763732800;

std::string DatedLines(int first, int last, bool crlf) {
  std::string text;
  for (int d = first; d <= last; ++d) {
    text += (d < 10 ? "0" : "") + std::to_string(d) + ".03.1994 entry " + std::to_string(d) +
            (crlf ? "\r\n" : "\n");
  }
  return text;
}

dates::DateLayout EveryLineDated() {
  dates::DateLayout layout;
  EXPECT_TRUE(dates::ParseDateInfo("%d.%m.%Y", layout));
  layout.DateJedeZeile = true;
  return layout;
}

// The logs of the configuration and the archives that logs of more than one
// directory share, as the driver finds them.
struct OfTheConfiguration {
  rewrite::LogSet logs;
  rewrite::SharedArchives shared;
};

// A trimmer that keeps the last `keep` of the dated lines and appends what
// it cuts to `archive`, which may not be one of `configuration`'s logs or
// shared archives (when given).
using Trim = std::function<TrimOutcome(os::Env& env, const std::string& log, RunMode mode)>;

Trim Keeping(const std::string& kind, int keep, bool crlf, const std::string& archive,
             const OfTheConfiguration* configuration = nullptr) {
  const rewrite::LogSet* other_logs = configuration ? &configuration->logs : nullptr;
  const rewrite::SharedArchives* shared = configuration ? &configuration->shared : nullptr;
  if (kind == "ByLines") {
    return [=](os::Env& env, const std::string& log, RunMode mode) {
      WriterLook writers(env);
      return trim::CutItByLines(env, log, keep, mode, writers, {archive, other_logs, shared});
    };
  }
  if (kind == "ByBytes") {
    const int64_t bytes = static_cast<int64_t>(DatedLines(11 - keep, 10, crlf).size());
    return [=](os::Env& env, const std::string& log, RunMode mode) {
      WriterLook writers(env);
      return trim::CutItByBytes(env, log, bytes, mode, writers, {archive, other_logs, shared});
    };
  }
  // On 15 March 1994 the last 5 + keep days begin on day 11 - keep.
  return [=](os::Env& env, const std::string& log, RunMode mode) {
    WriterLook writers(env);
    return trim::CutItByDate(env, log, 5 + keep, EveryLineDated(), mode, writers,
                             {archive, other_logs, shared});
  };
}

void BuildWith(MemoryEnv& env, const std::string& log) {
  env.set_now(k15March1994Noon);
  env.set_block_size(16);
  env.tree().AddDirectory("/logs");
  env.tree().AddFile(kLog, log);
}

struct Ran {
  TrimOutcome outcome;
  std::string output;
};

Ran RunTrim(MemoryEnv& env, const Trim& trim, RunMode mode = RunMode::kReal) {
  const size_t open_before = env.open_descriptors();
  Ran ran;
  ran.output = testsupport::CaptureOutput([&] { ran.outcome = trim(env, kLog, mode); });
  EXPECT_EQ(env.open_descriptors(), open_before) << "a descriptor was left open";
  return ran;
}

// The device and inode of the entry `path` names.
os::FileIdentity IdOf(MemoryEnv& env, const std::string& path) {
  os::Result<os::FileInfo> info = env.StatAt(AT_FDCWD, path);
  EXPECT_TRUE(info.ok()) << path;
  return info.ok() ? info->id : os::FileIdentity{};
}

// The names in /logs besides the log and the archive.
std::vector<std::string> Others(const testenv::Image& image) {
  std::vector<std::string> others;
  for (const auto& [path, content] : image.files) {
    if (path != kLog && path != kArchive && path.starts_with("/logs/")) others.push_back(path);
  }
  return others;
}

TEST(ArchivedTrim, TheArchiveGetsTheCutLinesOfEveryTrimInOrderAndTheStatisticsNameIt) {
  for (const std::string kind : {"ByLines", "ByBytes", "ByDate"}) {
    SCOPED_TRACE(kind);
    const Trim trim = Keeping(kind, 4, false, "log.old");
    MemoryEnv env;
    BuildWith(env, DatedLines(1, 10, false));
    Ran dry = RunTrim(env, trim, RunMode::kDryRun);
    EXPECT_NE(dry.output.find("Archiv                                : /logs/log.old, " +
                              std::to_string(DatedLines(1, 6, false).size()) +
                              " Bytes gelöschter Zeilen würden angehängt\n\n"),
              std::string::npos)
        << dry.output;
    EXPECT_EQ(env.Picture(View::kNow).File(kArchive), std::nullopt);  // a dry run makes nothing
    Ran first = RunTrim(env, trim);
    EXPECT_EQ(first.outcome.result, TrimResult::kDone) << first.output;
    const std::string line = "Archiv                                : /logs/log.old, " +
                             std::to_string(DatedLines(1, 6, false).size()) +
                             " Bytes angehängt\n\n";
    EXPECT_TRUE(first.output.ends_with(line)) << first.output;
    EXPECT_EQ(first.outcome.report.archived_bytes, DatedLines(1, 6, false).size());
    env.AppendByAnother(kLog, DatedLines(11, 13, false));
    env.set_now(k15March1994Noon + 3 * 86400);
    Ran second = RunTrim(env, trim);
    EXPECT_EQ(second.outcome.result, TrimResult::kDone) << second.output;
    testenv::Image now = env.Picture(View::kNow);
    EXPECT_EQ(now.File(kArchive), DatedLines(1, 9, false));
    EXPECT_EQ(now.File(kLog), DatedLines(10, 13, false));
  }
}

TEST(ArchivedTrim, ANewArchiveHasTheLogsOwnerGroupAndMode) {
  MemoryEnv env;
  BuildWith(env, DatedLines(1, 10, false));
  testenv::Inode& log =
      env.tree().at(env.tree().AddFile("/logs/app", DatedLines(1, 10, false), 1000, 0640));
  log.group = 4;
  Ran ran;
  ran.output = testsupport::CaptureOutput([&] {
    WriterLook writers(env);
    ran.outcome =
        trim::CutItByLines(env, "/logs/app", 4, RunMode::kReal, writers, {"../logs/app.1"});
  });
  ASSERT_EQ(ran.outcome.result, TrimResult::kDone) << ran.output;
  os::Result<os::FileInfo> info = env.StatAt(AT_FDCWD, "/logs/app.1");
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->owner, 1000u);
  EXPECT_EQ(info->group, 4u);
  EXPECT_EQ(info->permissions, 0640u);
  EXPECT_EQ(env.Picture(View::kDurable).File("/logs/app.1"), DatedLines(1, 6, false));
}

TEST(ArchivedTrim, AnArchiveThatFailsOrIsRefusedLeavesTheLogAndTheArchiveAsTheyWere) {
  const std::string kOld = DatedLines(1, 10, false);
  const std::string kEarlier = "01.01.1994 archived before\n";
  const std::string kMsg = "Fehler beim Schreiben des Archivs ! Abbruch ...\n";
  const struct {
    const char* what;
    std::string archive;                                           // the option's path
    std::function<void(MemoryEnv&, OfTheConfiguration&)> arrange;  // and the configuration
    std::string detail;
  } cases[] = {
      {"a full disk", "log.old",
       [](MemoryEnv& env, OfTheConfiguration&) {
         env.faults().Fail(Call::kWrite, kArchive, ENOSPC, 0, -1);
       },
       "/logs/log.old: " + common::CauseOf(ENOSPC)},
      {"a sync that fails", "log.old",
       [](MemoryEnv& env, OfTheConfiguration&) {
         env.faults().Fail(Call::kSyncData, kArchive, EIO);
       },
       "/logs/log.old: " + common::CauseOf(EIO)},
      {"another user's link to root's file", "link.old",
       [](MemoryEnv& env, OfTheConfiguration&) {
         env.tree().AddDirectory("/etc");
         env.tree().AddFile("/etc/shadow", "secret\n");
         env.tree().AddSymlink("/logs/link.old", "/etc/shadow", 1000);
       },
       "/logs/link.old: symbolischer Verweis eines anderen Benutzers, wird nicht verfolgt"},
      {"the log itself", "log", [](MemoryEnv&, OfTheConfiguration&) {},
       "/logs/log: ist das LogFile, das Temp-File oder die Aufzeichnung"},
      {"the record's name", "$cuttemp.rec", [](MemoryEnv&, OfTheConfiguration&) {},
       "/logs/$cuttemp.rec: ist das LogFile, das Temp-File oder die Aufzeichnung"},
      // The logs of the configuration: by device and inode where they are
      // (a link to one counts), by directory and name where they are not.
      {"another entry's log", "other.log",
       [](MemoryEnv& env, OfTheConfiguration& config) {
         env.tree().AddFile("/logs/other.log", "other's line\n");
         config.logs.AddFile(IdOf(env, "/logs/other.log"));
       },
       "/logs/other.log: ist ein anderes LogFile der Konfiguration"},
      {"a link to another entry's log", "other.link",
       [](MemoryEnv& env, OfTheConfiguration& config) {
         env.tree().AddFile("/logs/other.log", "other's line\n");
         config.logs.AddFile(IdOf(env, "/logs/other.log"));
         env.tree().AddSymlink("/logs/other.link", "other.log", 0);
       },
       "/logs/other.link: ist ein anderes LogFile der Konfiguration"},
      {"the name of another entry's log that is not there yet", "next.log",
       [](MemoryEnv& env, OfTheConfiguration& config) {
         config.logs.AddName(IdOf(env, "/logs"), "next.log");
       },
       "/logs/next.log: ist ein anderes LogFile der Konfiguration"},
      // The archives that logs of this and of another directory have: by
      // device and inode, or by directory and name where they were not
      // there when the configuration was read (made now, or since).
      {"an archive that a log of another directory has too", "log.old",
       [](MemoryEnv& env, OfTheConfiguration& config) {
         env.tree().AddDirectory("/other");
         config.shared.AddFile(IdOf(env, kArchive), IdOf(env, "/other"));
         config.shared.AddFile(IdOf(env, kArchive), IdOf(env, "/logs"));
       },
       "/logs/log.old: ist auch das Archiv eines LogFiles in einem anderen Verzeichnis"},
      {"the name of such an archive that is not there yet", "new.old",
       [](MemoryEnv& env, OfTheConfiguration& config) {
         env.tree().AddDirectory("/other");
         config.shared.AddName(IdOf(env, "/logs"), "new.old", IdOf(env, "/logs"));
         config.shared.AddName(IdOf(env, "/logs"), "new.old", IdOf(env, "/other"));
       },
       "/logs/new.old: ist auch das Archiv eines LogFiles in einem anderen Verzeichnis"},
      {"the name of such an archive, there since", "log.old",
       [](MemoryEnv& env, OfTheConfiguration& config) {
         env.tree().AddDirectory("/other");
         config.shared.AddName(IdOf(env, "/logs"), "log.old", IdOf(env, "/logs"));
         config.shared.AddName(IdOf(env, "/logs"), "log.old", IdOf(env, "/other"));
       },
       "/logs/log.old: ist auch das Archiv eines LogFiles in einem anderen Verzeichnis"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryEnv env;
    BuildWith(env, kOld);
    env.tree().AddFile(kArchive, kEarlier);
    OfTheConfiguration configuration;
    configuration.logs.AddFile(IdOf(env, kLog));
    c.arrange(env, configuration);
    const testenv::Image before = env.Picture(View::kNow);
    Ran ran = RunTrim(env, Keeping("ByLines", 4, false, c.archive, &configuration));
    EXPECT_EQ(ran.outcome.result, TrimResult::kArchiveFailed);
    EXPECT_TRUE(ran.output.ends_with("PackRate (Zeilen von/Zeilen gelöscht) : 6/10 (60%)\n\n" +
                                     kMsg + "  (" + c.detail + ")\n"))
        << ran.output;
    EXPECT_EQ(env.Picture(View::kNow).files, before.files);
  }
}

TEST(ArchivedTrim, WhereverARunStopsEveryLineIsOnceInTheLogOrTheArchiveAfterTheNextRun) {
  // A crash before every call of a run that archives (a kill: the files as
  // they are; a power cut: as last synced), then a writer appends two lines
  // and the next run trims: the archive and the log together hold every
  // line, once, in order, and no other file is left.
  const struct {
    const char* what;
    std::function<void(MemoryEnv&)> arrange;
  } runs[] = {
      {"a run", [](MemoryEnv&) {}},
      {"a run on a file system that cannot collapse",
       [](MemoryEnv& env) { env.set_collapse_supported(false); }},
      {"a run whose archive fills the disk",
       [](MemoryEnv& env) { env.faults().Fail(Call::kWrite, kArchive, ENOSPC); }},
      {"a run whose overwrite fails",
       [](MemoryEnv& env) { env.faults().Fail(Call::kCopyRange, kLog, ENOSPC); }},
  };
  for (const std::string kind : {"ByLines", "ByBytes", "ByDate"}) {
    for (int keep : {4, 8}) {
      for (bool crlf : {false, true}) {
        const Trim trim = Keeping(kind, keep, crlf, "log.old");
        const std::string old = DatedLines(1, 10, crlf);
        const std::string appended = DatedLines(11, 12, crlf);
        const std::string earlier = "archived before\n";
        for (const auto& r : runs) {
          MemoryEnv whole_run;
          BuildWith(whole_run, old);
          whole_run.tree().AddFile(kArchive, earlier);
          r.arrange(whole_run);
          RunTrim(whole_run, trim);
          const int calls = whole_run.faults().calls();
          for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE(testing::Message()
                         << kind << " keeping " << keep << (crlf ? ", CR LF, " : ", LF, ") << r.what
                         << ": crash before call " << n << " ("
                         << whole_run.faults().trace()[static_cast<size_t>(n - 1)] << ")");
            MemoryEnv env;
            BuildWith(env, old);
            env.tree().AddFile(kArchive, earlier);
            r.arrange(env);
            env.faults().CrashBefore(n);
            RunTrim(env, trim);
            ASSERT_TRUE(env.faults().crashed());
            for (View view : {View::kNow, View::kDurable}) {
              SCOPED_TRACE(view == View::kNow ? "killed" : "power lost");
              MemoryEnv next;
              next.set_now(k15March1994Noon);
              next.set_block_size(16);
              next.tree().Load(env.CrashPicture(view));
              next.AppendByAnother(kLog, appended);
              Ran ran = RunTrim(next, trim);
              EXPECT_EQ(ran.outcome.result, TrimResult::kDone) << ran.output;
              testenv::Image after = next.Picture(View::kNow);
              const std::string both =
                  after.File(kArchive).value_or("(none)") + after.File(kLog).value_or("(none)");
              EXPECT_EQ(both, earlier + old + appended) << testsupport::Escaped(both);
              EXPECT_EQ(Others(after), std::vector<std::string>{});
            }
          }
        }
      }
    }
  }
}

}  // namespace
