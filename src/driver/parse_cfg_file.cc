/*
 * Reads the configuration line by line and carries out each entry as soon as its line has passed
 * the checks. Entries before a bad pattern, a read error or a stuck work file have therefore
 * already been handled when one of these ends the run, and no summary is printed then. A faulty
 * entry only raises LogNotOk and the loop goes on. The number, the fields and the date layout live
 * outside the loop and carry over from line to line.
 */
#include "driver/parse_cfg_file.h"

#include <string>

#include "dates/date_layout.h"
#include "driver/config_entry.h"
#include "driver/console.h"
#include "driver/standard.h"
#include "platform/file_system.h"
#include "textio/config_line_reader.h"
#include "trim/cut_by_bytes.h"
#include "trim/cut_by_date.h"
#include "trim/cut_by_lines.h"
#include "trim/work_file.h"

namespace {

constexpr std::string_view kMsgConfigNotOpened = "Kann ConfigFile nicht oeffnen ! Abbruch...";

void PrintSummary(int32_t LogAnzahl, int32_t LogNotOk) {
  if (LogAnzahl == 0) {
    SayLine("Nichts zu tun.........fertig.");
    return;
  }
  SayFormatted("%d LogFiles bearbeitet........\n", LogAnzahl);
  if (LogNotOk > 0) SayFormatted("  davon %d fehlerhaft.........fertig.\n", LogNotOk);
}

}  // namespace

int ParseCFGFile(std::string_view CfgFileName, Clock clock, RunMode mode) {
  std::string path = StripTrailingWhiteSpace(CfgFileName);
  os::UniqueFd Cfg;
  // An open would stop at the NUL and could reach another file; leaving Cfg invalid sends such a
  // name down the same path as a failed open.
  if (path.find('\0') == std::string::npos) Cfg = os::OpenForReading(path);
  if (!Cfg.valid()) {
    SayLine(kMsgConfigNotOpened);
    return kExitConfigNotOpened;
  }
  // Has to come before the first read, since reading is what can change the access time.
  if (mode == RunMode::kDryRun) os::KeepAccessTime(Cfg.get());

  DateLayout layout;
  EntryFields fields;
  std::string DateInfo;
  int32_t Anzahl = 0;
  bool have_number = false;
  int32_t LogAnzahl = 0;
  int32_t LogNotOk = 0;
  auto reject = [&](std::string_view message) {
    SayLine(message);
    ++LogNotOk;
  };

  textio::ConfigLineReader reader(Cfg.get());
  std::string ConfigLine;
  for (;;) {
    auto status = reader.Next(&ConfigLine);
    if (status == textio::ConfigLineReader::Status::kEnd) break;
    if (status == textio::ConfigLineReader::Status::kReadError) {
      SayLine(kMsgConfigNotOpened);
      return kExitConfigNotOpened;
    }
    // Blank lines and remarks without a comma are no entries: they are skipped without a message
    // and without being counted.
    if (ConfigLine.find(',') == std::string::npos) continue;

    ExtractFields(ConfigLine, fields);
    layout.DateJedeZeile = EqualsIgnoringCase(fields.JedeZeile, "yes") ? TRUE : FALSE;
    std::optional<CutType> Art = KindOf(fields.CType);
    if (!Art) {
      reject("Unbekannter Typ der LogFile-Bearbeitung ! Abbruch...");
      continue;
    }
    std::optional<std::string_view> pattern = DatePatternOf(ConfigLine);
    if (!pattern) {
      reject("Fehlendes Datumsformat im CFG-File ! Abbruch...");
      continue;
    }
    std::optional<int32_t> number = NumberAfterPattern(ConfigLine);
    // A missing number is a fault only until some entry has supplied one. After an accepted entry
    // with 5000, a line without a number is carried out with 5000.
    if (!number && !have_number) {
      reject("Fehlende Anzahl im CFG-File ! Abbruch...");
      continue;
    }
    if (number && *number < 0) {
      reject("Negative Anzahl im CFG-File ! Abbruch...");
      continue;
    }
    if (StripTrailingWhiteSpace(fields.LogFileName).empty()) {
      reject("Fehlender LogFile-Name im CFG-File ! Abbruch...");
      continue;
    }
    DateInfo.assign(*pattern);
    // Taken over only after the checks above, so a rejected entry leaves the earlier number in
    // force: after 100, a rejected -5 does not change what the next entry inherits.
    if (number) {
      Anzahl = *number;
      have_number = true;
    }
    if (!ParseDateInfo(DateInfo, layout)) return kExitBadPattern;

    // Rejected entries do not get here, so LogAnzahl counts the entries handed to a trimmer.
    ++LogAnzahl;
    int32_t rc = kDone;
    switch (*Art) {
      case ByDate:
        rc = CutItByDate(fields.LogFileName, Anzahl, layout, clock, mode);
        break;
      case ByLines:
        rc = CutItByLines(fields.LogFileName, Anzahl, mode);
        break;
      case ByBytes:
        rc = CutItByBytes(fields.LogFileName, Anzahl, mode);
        break;
    }
    // A stuck work file ends the whole run at once; any other result but kDone marks this one
    // entry as faulty.
    if (rc == kFatalWorkFileStuck) return kExitWorkFileStuck;
    if (rc != kDone) ++LogNotOk;
  }
  PrintSummary(LogAnzahl, LogNotOk);
  return kExitOk;
}
