#include "driver/run_configuration.h"

#include <cerrno>
#include <csignal>
#include <string>

#include "common/ascii_text.h"
#include "common/console.h"
#include "common/decimal_number.h"
#include "common/failure_cause.h"
#include "dates/date_layout.h"
#include "driver/config_entry.h"
#include "driver/exit_status.h"
#include "platform/env.h"
#include "platform/open_files.h"
#include "platform/signal_guard.h"
#include "textio/config_line_reader.h"
#include "trim/cut_by_bytes.h"
#include "trim/cut_by_date.h"
#include "trim/cut_by_lines.h"

namespace {

constexpr std::string_view kMsgConfigNotOpened = "Kann ConfigFile nicht oeffnen ! Abbruch...";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string StripLineEnd(std::string_view field) {
  if (!field.empty() && field.back() == '\n') field.remove_suffix(1);
  return std::string(field);
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// "Zeile <n>, Feld <field>: <what>"
std::string EntryDetail(int64_t line_number, std::string_view field, std::string_view what) {
  return "Zeile " + std::to_string(line_number) + ", Feld " + std::string(field) + ": " +
         std::string(what);
}

std::string DirectiveDetail(int64_t line_number, std::string_view pattern, char directive) {
  std::string after =
      directive == '\0' ? std::string("keines") : "'" + std::string(1, directive) + "'";
  return "Zeile " + std::to_string(line_number) + ", Datumsformat " + Quoted(pattern) +
         ", Zeichen nach '%': " + after;
}

// A run that a termination signal stopped (between entries, or while an
// entry read its log: its work file is gone): one line, and 128 + the
// signal as the exit status, as for a process that the signal ended.
int Stopped(int signal) {
  const char* name = signal == SIGINT    ? "SIGINT"
                     : signal == SIGTERM ? "SIGTERM"
                     : signal == SIGHUP  ? "SIGHUP"
                                         : "?";
  SayLine(std::string("Lauf durch Signal ") + name + " abgebrochen.", TextRole::kEndsRun);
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

}  // namespace

int RunConfiguration(std::string_view CfgFileName, RunMode mode, RunReport& report) {
  std::string path = StripTrailingWhiteSpace(CfgFileName);
  // A name with a NUL byte names no file.
  os::Result<os::UniqueFd> Cfg = path.find('\0') == std::string::npos
                                     ? os::OpenForReading(path)
                                     : os::Result<os::UniqueFd>(os::Failure{ENOENT});
  if (!Cfg.ok()) {
    SayLine(kMsgConfigNotOpened, TextRole::kEndsRun);
    SayDetail(FileDetail(path, Cfg.error()), TextRole::kEndsRun);
    return kExitConfigNotOpened;
  }
  if (mode == RunMode::kDryRun) os::CurrentEnv().KeepAccessTime(Cfg->get());

  DateLayout layout;
  EntryFields fields;
  std::string DateInfo;
  int64_t Anzahl = 0;
  bool have_number = false;
  int32_t LogAnzahl = 0;
  int32_t LogNotOk = 0;
  int64_t line_number = 0;
  // A faulty entry: its message, and a detail line with the entry's line
  // and the field at fault.
  auto reject = [&](std::string_view message, std::string_view field, std::string_view what) {
    report.StartEntry();
    SayLine(message);
    SayDetail(EntryDetail(line_number, field, what));
    ++LogNotOk;
    report.EndEntry({.log = StripTrailingWhiteSpace(fields.LogFileName),
                     .kind = std::nullopt,
                     .result = std::nullopt,
                     .faulty = true,
                     .figures = {}});
  };

  textio::ConfigLineReader reader(Cfg->get());
  std::string ConfigLine;
  for (;;) {
    if (os::StopSignal() != 0) return Stopped(os::StopSignal());
    auto status = reader.Next(&ConfigLine);
    if (status == textio::ConfigLineReader::Status::kEnd) break;
    if (status == textio::ConfigLineReader::Status::kReadError) {
      if (os::StopSignal() != 0) return Stopped(os::StopSignal());
      SayLine(kMsgConfigNotOpened, TextRole::kEndsRun);
      SayDetail(FileDetail(path, reader.error()), TextRole::kEndsRun);
      return kExitConfigNotOpened;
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
      SayLine("Error im CFG-File ! Falsches Zeichen nach '%' !", TextRole::kEndsRun);
      SayDetail(DirectiveDetail(line_number, DateInfo, bad_directive), TextRole::kEndsRun);
      return kExitBadPattern;
    }

    ++LogAnzahl;
    report.StartEntry();
    TrimOutcome outcome;
    switch (*Art) {
      case ByDate:
        outcome = CutItByDate(fields.LogFileName, ClampToInt32(Anzahl), layout, mode);
        break;
      case ByLines:
        outcome = CutItByLines(fields.LogFileName, Anzahl, mode);
        break;
      case ByBytes:
        outcome = CutItByBytes(fields.LogFileName, Anzahl, mode);
        break;
    }
    report.EndEntry({.log = StripTrailingWhiteSpace(fields.LogFileName),
                     .kind = *Art,
                     .result = static_cast<int32_t>(outcome.result),
                     .faulty = outcome.result != TrimResult::kDone || outcome.run_must_end,
                     .figures = outcome.report});
    if (outcome.run_must_end) return kExitWorkFileStuck;
    if (outcome.result != TrimResult::kDone) ++LogNotOk;
  }
  if (os::StopSignal() != 0) return Stopped(os::StopSignal());
  PrintSummary(LogAnzahl, LogNotOk);
  return kExitOk;
}
