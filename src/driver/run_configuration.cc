#include "driver/run_configuration.h"

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "common/ascii_text.h"
#include "common/console.h"
#include "common/decimal_number.h"
#include "common/failure_cause.h"
#include "dates/date_layout.h"
#include "driver/config_directory.h"
#include "driver/config_entry.h"
#include "driver/entry_options.h"
#include "driver/exit_status.h"
#include "driver/log_paths.h"
#include "platform/env.h"
#include "platform/open_files.h"
#include "platform/path_text.h"
#include "platform/signal_guard.h"
#include "textio/config_line_reader.h"
#include "trim/cut_by_bytes.h"
#include "trim/cut_by_date.h"
#include "trim/cut_by_lines.h"
#include "trim/trim_job.h"

namespace {

constexpr std::string_view kMsgConfigNotOpened = "Kann ConfigFile nicht oeffnen ! Abbruch...";
constexpr std::string_view kMsgUnknownOption = "Unbekannte Option im CFG-File ! Abbruch...";
constexpr std::string_view kMsgMissingPassedOver =
    "LogFile nicht vorhanden, übergangen (missingok).";
constexpr std::string_view kMsgNoMatchPassedOver =
    "Keine Datei passt zum Muster, übergangen (missingok).";
constexpr std::string_view kCauseNoMatch = "keine Datei passt zum Muster";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string StripLineEnd(std::string_view field) {
  if (!field.empty() && field.back() == '\n') field.remove_suffix(1);
  return std::string(field);
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// "<where>Zeile <n>, Feld <field>: <what>"; `where` names the file of a
// configuration directory ("<file>, "), and is empty for a single file.
std::string EntryDetail(std::string_view where, int64_t line_number, std::string_view field,
                        std::string_view what) {
  return std::string(where) + "Zeile " + std::to_string(line_number) + ", Feld " +
         std::string(field) + ": " + std::string(what);
}

std::string DirectiveDetail(std::string_view where, int64_t line_number, std::string_view pattern,
                            char directive) {
  std::string after =
      directive == '\0' ? std::string("keines") : "'" + std::string(1, directive) + "'";
  return std::string(where) + "Zeile " + std::to_string(line_number) + ", Datumsformat " +
         Quoted(pattern) + ", Zeichen nach '%': " + after;
}

// A run that a termination signal stopped (between entries, or while an
// entry read its log: its work file is gone): one line, and 128 + the
// signal as the exit status, as for a process that the signal ended.
int Stopped(int signal) {
  const char* name = signal == SIGINT    ? "SIGINT"
                     : signal == SIGTERM ? "SIGTERM"
                     : signal == SIGHUP  ? "SIGHUP"
                                         : "?";
  SayFormatted("Lauf durch Signal %s abgebrochen.\n", name);
  return 128 + signal;
}

void PrintSummary(int32_t LogAnzahl, int32_t LogNotOk) {
  if (LogAnzahl == 0) {
    SayLine("Nichts zu tun.........fertig.");
    return;
  }
  SayFormatted("%d LogFiles bearbeitet........\n", LogAnzahl);
  if (LogNotOk > 0) SayFormatted("  davon %d fehlerhaft.........fertig.\n", LogNotOk);
}

// One run over a configuration, a file or a directory of files: the run
// counters, and the exit status once the run must end early.
class ConfigRun {
 public:
  explicit ConfigRun(RunMode mode) : mode_(mode) {}

  // Reads the configuration file `fd` (`path` in messages) and carries out
  // its entries; nothing carries over from a file before. In a directory
  // (`in_directory`) a faulty entry's detail names the file, and a file
  // that cannot be read is reported and counted as a faulty entry; a
  // single file that cannot be read ends the run with status 2. False when
  // the run ends now, with status().
  bool RunFile(int fd, const std::string& path, bool in_directory);
  // Reads every configuration file of the directory `path`; false when
  // the run ends now.
  bool RunDirectory(const std::string& path);
  // After the last file: the summary, or the stop by a signal.
  int Finish();
  int status() const { return status_; }

 private:
  // Carries out an entry on the logs that its path names; false when the
  // run must end.
  bool CarryOut(const std::string& log, CutType kind, int64_t number, const DateLayout& layout,
                const EntryOptions& options);
  // Trims the one log `log`, counted as handled; false when the run must end.
  bool Trim(std::string_view log, CutType kind, int64_t number, const DateLayout& layout);
  // A configuration file that cannot be read: in a directory, a faulty
  // entry; otherwise the end of the run with status 2.
  bool Unreadable(const std::string& path, int error, bool in_directory);
  bool End(int status) {
    status_ = status;
    return false;
  }

  RunMode mode_;
  int32_t LogAnzahl = 0;
  int32_t LogNotOk = 0;
  int status_ = kExitOk;
};

bool ConfigRun::Unreadable(const std::string& path, int error, bool in_directory) {
  SayLine(kMsgConfigNotOpened);
  SayDetail(FileDetail(path, error));
  if (!in_directory) return End(kExitConfigNotOpened);
  ++LogNotOk;
  return true;
}

bool ConfigRun::RunFile(int fd, const std::string& path, bool in_directory) {
  const std::string where = in_directory ? path + ", " : std::string();
  DateLayout layout;
  EntryFields fields;
  std::string DateInfo;
  int64_t Anzahl = 0;
  bool have_number = false;
  int64_t line_number = 0;
  // A faulty entry: its message, and a detail line with the entry's line
  // and the field at fault.
  auto reject = [&](std::string_view message, std::string_view field, std::string_view what) {
    SayLine(message);
    SayDetail(EntryDetail(where, line_number, field, what));
    ++LogNotOk;
  };

  textio::ConfigLineReader reader(fd);
  std::string ConfigLine;
  for (;;) {
    if (os::StopSignal() != 0) return End(Stopped(os::StopSignal()));
    auto status = reader.Next(&ConfigLine);
    if (status == textio::ConfigLineReader::Status::kEnd) break;
    if (status == textio::ConfigLineReader::Status::kReadError) {
      if (os::StopSignal() != 0) return End(Stopped(os::StopSignal()));
      return Unreadable(path, reader.error(), in_directory);
    }
    // A byte-order mark that an editor put at the start is no part of it.
    if (++line_number == 1 && ConfigLine.starts_with(kByteOrderMark)) {
      ConfigLine.erase(0, kByteOrderMark.size());
    }
    if (ConfigLine.find(',') == std::string::npos) continue;

    ExtractFields(ConfigLine, fields);
    layout.DateJedeZeile = EveryLineDated(fields.JedeZeile);
    std::optional<CutType> Art = KindOf(fields.CType);
    if (!Art) {
      reject("Unbekannter Typ der LogFile-Bearbeitung ! Abbruch...", "3 (Art der Bearbeitung)",
             Quoted(StripLineEnd(fields.CType)));
      continue;
    }
    std::optional<std::string_view> pattern = DatePatternOf(ConfigLine);
    if (!pattern) {
      reject("Fehlendes Datumsformat im CFG-File ! Abbruch...", "4 (Datumsformat)",
             "keine zwei Anführungszeichen");
      continue;
    }
    std::optional<EntryNumber> number = NumberAfterPattern(ConfigLine);
    if (!number && !have_number) {
      reject("Fehlende Anzahl im CFG-File ! Abbruch...", "5 (Anzahl)",
             "keine Zahl direkt nach dem Komma hinter dem letzten Anführungszeichen");
      continue;
    }
    if (number && number->value < 0) {
      reject("Negative Anzahl im CFG-File ! Abbruch...", "5 (Anzahl)",
             std::to_string(number->value));
      continue;
    }
    std::optional<std::string_view> listed =
        number ? OptionsAfterNumber(*number, *Art) : std::nullopt;
    OptionList options = listed ? ReadEntryOptions(*listed) : OptionList();
    if (options.unknown) {
      reject(kMsgUnknownOption, "6 (Optionen)", Quoted(*options.unknown));
      continue;
    }
    if (StripTrailingWhiteSpace(fields.LogFileName).empty()) {
      reject("Fehlender LogFile-Name im CFG-File ! Abbruch...", "1 (LogFile-Name)", "leer");
      continue;
    }
    DateInfo.assign(*pattern);
    if (number) {
      Anzahl = *Art == ByDate ? number->value : WithSizeUnit(*number);
      have_number = true;
    }
    char bad_directive = '\0';
    if (!ParseDateInfo(DateInfo, layout, &bad_directive)) {
      SayLine("Error im CFG-File ! Falsches Zeichen nach '%' !");
      SayDetail(DirectiveDetail(where, line_number, DateInfo, bad_directive));
      return End(kExitBadPattern);
    }
    if (!CarryOut(fields.LogFileName, *Art, Anzahl, layout, options.options)) return false;
  }
  return true;
}

bool ConfigRun::CarryOut(const std::string& log, CutType kind, int64_t number,
                         const DateLayout& layout, const EntryOptions& options) {
  os::Env& env = os::CurrentEnv();
  LogPaths logs = FindLogs(env, log);
  // A log that is not there, or a pattern that matches nothing or cannot
  // be matched: one block, passed over (missingok) or faulty.
  auto announce = [&] {
    Say("Bearbeite ");
    Say(log);
    Say(".\n");
    ++LogAnzahl;
  };
  auto fail = [&](std::string_view cause) {
    SayLine(kMsgLogNotOpened);
    SayDetail(StripTrailingWhiteSpace(log) + ": " + std::string(cause));
    ++LogNotOk;
  };
  switch (logs.kind) {
    case LogPaths::Kind::kAsWritten:
      if (options.missing_ok && !Exists(env, StripTrailingWhiteSpace(log))) {
        announce();
        SayLine(kMsgMissingPassedOver);
        return true;
      }
      return Trim(log, kind, number, layout);
    case LogPaths::Kind::kFailed:
      announce();
      fail(CauseOf(logs.error));
      return true;
    case LogPaths::Kind::kMatches:
      break;
  }
  bool any = false;
  for (const std::string& match : logs.matches) {
    if (os::StopSignal() != 0) return End(Stopped(os::StopSignal()));
    if (!IsLogMatch(env, match)) continue;
    any = true;
    if (!Trim(match, kind, number, layout)) return false;
  }
  if (!any) {
    announce();
    if (options.missing_ok) {
      SayLine(kMsgNoMatchPassedOver);
    } else {
      fail(kCauseNoMatch);
    }
  }
  return true;
}

bool ConfigRun::Trim(std::string_view log, CutType kind, int64_t number, const DateLayout& layout) {
  ++LogAnzahl;
  TrimOutcome outcome;
  switch (kind) {
    case ByDate:
      outcome = CutItByDate(log, ClampToInt32(number), layout, mode_);
      break;
    case ByLines:
      outcome = CutItByLines(log, number, mode_);
      break;
    case ByBytes:
      outcome = CutItByBytes(log, number, mode_);
      break;
  }
  if (outcome.run_must_end) return End(kExitWorkFileStuck);
  if (outcome.result != TrimResult::kDone) ++LogNotOk;
  return true;
}

bool ConfigRun::RunDirectory(const std::string& path) {
  os::Env& env = os::CurrentEnv();
  os::Result<int> opened = env.OpenAt(AT_FDCWD, path, O_PATH | O_DIRECTORY);
  os::Result<os::UniqueFd> directory =
      opened.ok() ? os::Result<os::UniqueFd>(os::UniqueFd(*opened)) : os::Failure{opened.error()};
  os::Result<std::vector<std::string>> names =
      directory.ok() ? ConfigFileNames(env, directory->get()) : os::Failure{directory.error()};
  if (!names.ok()) return Unreadable(path, names.error(), /*in_directory=*/false);
  for (const std::string& name : *names) {
    if (os::StopSignal() != 0) return End(Stopped(os::StopSignal()));
    const std::string file = os::JoinPath(path, name);
    // Only plain files are read, also through a symbolic link.
    os::Result<int> look = env.OpenAt(directory->get(), name, O_PATH);
    if (!look.ok()) {
      if (!Unreadable(file, look.error(), true)) return false;
      continue;
    }
    os::Result<os::FileInfo> info = env.Stat(*look);
    static_cast<void>(env.Close(*look));
    if (info.ok() && !info->regular()) continue;
    os::Result<int> fd = info.ok() ? env.OpenAt(directory->get(), name, O_RDONLY | O_NONBLOCK)
                                   : os::Failure{info.error()};
    if (!fd.ok()) {
      if (!Unreadable(file, fd.error(), true)) return false;
      continue;
    }
    os::UniqueFd cfg(*fd);
    if (mode_ == RunMode::kDryRun) env.KeepAccessTime(cfg.get());
    if (!RunFile(cfg.get(), file, /*in_directory=*/true)) return false;
  }
  return true;
}

int ConfigRun::Finish() {
  if (os::StopSignal() != 0) return Stopped(os::StopSignal());
  PrintSummary(LogAnzahl, LogNotOk);
  return kExitOk;
}

}  // namespace

int RunConfiguration(std::string_view CfgFileName, RunMode mode) {
  std::string path = StripTrailingWhiteSpace(CfgFileName);
  // A name with a NUL byte names no file.
  os::Result<os::UniqueFd> Cfg = path.find('\0') == std::string::npos
                                     ? os::OpenForReading(path)
                                     : os::Result<os::UniqueFd>(os::Failure{ENOENT});
  ConfigRun run(mode);
  if (!Cfg.ok() && Cfg.error() == EISDIR) {
    // A directory of configuration files, read as one configuration.
    if (!run.RunDirectory(path)) return run.status();
    return run.Finish();
  }
  if (!Cfg.ok()) {
    SayLine(kMsgConfigNotOpened);
    SayDetail(FileDetail(path, Cfg.error()));
    return kExitConfigNotOpened;
  }
  if (mode == RunMode::kDryRun) os::CurrentEnv().KeepAccessTime(Cfg->get());
  if (!run.RunFile(Cfg->get(), path, /*in_directory=*/false)) return run.status();
  return run.Finish();
}
