/*
 * Turns a configuration file into a list of jobs and faulty entries, in file order, without
 * opening a log. For each line with a comma the loop in ReadConfiguration runs the checks in a
 * fixed order, and the first one that fails decides the message; the helpers above it word the
 * detail lines. The fields, the layout and the last accepted number are shared by all lines, so
 * what an entry means can depend on those before it. A bad pattern, a read error or a stop signal
 * ends the loop early and is told through `end`.
 */
#include "driver/read_configuration.h"

#include <optional>

#include "common/ascii_text.h"
#include "driver/archive_option.h"
#include "driver/entry_number.h"
#include "platform/signal_guard.h"
#include "textio/config_line_reader.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kFieldNumber = "5 (Anzahl)";

std::string StripLineEnd(std::string_view field) {
  // A field that ends the line still carries its line end, which would break the detail line in
  // two. Other white space stays and shows up between the quotes.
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

// What is wrong with a faulty number, after its text.
std::string NumberFaultWords(const EntryNumber& number, Units units) {
  const std::string text = Quoted(number.text);
  switch (number.fault) {
    // The units are listed only where the entry's kind takes them; for ByDate the text names just
    // the blank, the comma and the line end.
    case NumberFault::kStrayCharacter:
      return text + (units == Units::kSizes
                         ? ": nach den Ziffern darf nur eine Einheit stehen (K, M, G, T, KiB bis "
                           "TiB, KB bis TB), dann ein Leerzeichen, ein Komma oder das Zeilenende"
                         : ": nach den Ziffern darf nur ein Leerzeichen, ein Komma oder das "
                           "Zeilenende stehen");
    case NumberFault::kNoDigits:
      return text + ": eine Anzahl beginnt mit Ziffern";
    case NumberFault::kUnitNotTaken:
      return text + ": ByDate nimmt keine Einheit, die Anzahl zählt Tage";
    case NumberFault::kUnitAfterBlank:
      return text + ": die Einheit gehört direkt an die Zahl: " + Quoted(WorkingForm(number));
    case NumberFault::kTooLarge:
      return text + ": zu groß für eine 64-Bit-Zahl";
    // ReadConfiguration calls this only with a fault set; without one the result is the quoted
    // number alone.
    case NumberFault::kNone:
      break;
  }
  return text;
}

}  // namespace

ConfigurationRead ReadConfiguration(int fd) {
  ConfigurationRead read;
  DateLayout layout;
  EntryFields fields;
  int64_t Anzahl = 0;
  // Tells an inherited number from none at all, which Anzahl alone cannot, as 0 is a valid number.
  bool have_number = false;
  int64_t line_number = 0;
  // A faulty entry: its message, and a detail line with the entry's line
  // and the field at fault.
  auto reject = [&](std::string_view message, std::string_view field, std::string_view what) {
    // Reads line_number and fields as they are at the call, so it may be used only after
    // ExtractFields has run for the line. The message is kept as a view, not copied: pass string
    // literals or text that outlives the result.
    read.entries.emplace_back(FaultyEntry{message, EntryDetail(line_number, field, what),
                                          StripTrailingWhiteSpace(fields.LogFileName)});
  };

  textio::ConfigLineReader reader(fd);
  std::string ConfigLine;
  for (;;) {
    // Asked before each line, so a stop takes effect between two lines; the entries read so far
    // stay in the result.
    if (os::StopSignal() != 0) {
      read.end = ConfigurationRead::End::kStopped;
      return read;
    }
    auto status = reader.Next(&ConfigLine);
    if (status == textio::ConfigLineReader::Status::kEnd) break;
    if (status == textio::ConfigLineReader::Status::kReadError) {
      // A signal can itself make the read fail, so a pending stop is reported as the stop and not
      // as a read error.
      read.end = os::StopSignal() != 0 ? ConfigurationRead::End::kStopped
                                       : ConfigurationRead::End::kReadError;
      read.error = reader.error();
      return read;
    }
    // A byte-order mark that an editor put at the start is no part of it.
    if (++line_number == 1 && ConfigLine.starts_with(kByteOrderMark)) {
      // Left in, the three bytes would become part of the first entry's log path, and that file
      // would not be found.
      ConfigLine.erase(0, kByteOrderMark.size());
    }
    // Comes after the count, so lines that are no entries still move the number that "Zeile"
    // shows.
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
    // Asked of ByLines and ByBytes too, although they cut without dates: the number is looked for
    // behind the pattern's closing quote, so such entries write "".
    if (!pattern) {
      reject("Fehlendes Datumsformat im CFG-File ! Abbruch...", "4 (Datumsformat)",
             "keine zwei Anführungszeichen");
      continue;
    }
    // ByDate counts days, so "10MB" is a fault there, while ByLines and ByBytes read it as a
    // number with its unit.
    const Units units = *Art == ByDate ? Units::kNone : Units::kSizes;
    std::optional<std::string_view> field = NumberFieldOf(ConfigLine);
    // Empty means that the line gives no number, and an earlier one may stand in; a number that is
    // there but malformed comes back with its fault set and is rejected below.
    std::optional<EntryNumber> number = field ? ReadEntryNumber(*field, units) : std::nullopt;
    if (!number && !have_number) {
      reject("Fehlende Anzahl im CFG-File ! Abbruch...", kFieldNumber,
             "keine Zahl direkt nach dem Komma hinter dem letzten Anführungszeichen");
      continue;
    }
    if (number && number->fault != NumberFault::kNone) {
      reject("Fehlerhafte Anzahl im CFG-File ! Abbruch...", kFieldNumber,
             NumberFaultWords(*number, units));
      continue;
    }
    if (number && number->value < 0) {
      reject("Negative Anzahl im CFG-File ! Abbruch...", kFieldNumber,
             std::to_string(number->value));
      continue;
    }
    // Options hang on the entry's own number. An entry that inherits its number has none, and does
    // not inherit the earlier entry's options either.
    if (std::optional<std::string_view> option =
            number ? UnknownOption(number->options) : std::nullopt) {
      reject("Unbekannte Option im CFG-File ! Abbruch...", kFieldNumber,
             "unbekannte Option " + Quoted(*option) + " nach dem Komma hinter der Zahl");
      continue;
    }
    if (StripTrailingWhiteSpace(fields.LogFileName).empty()) {
      reject("Fehlender LogFile-Name im CFG-File ! Abbruch...", "1 (LogFile-Name)", "leer");
      continue;
    }
    // Stored only once the checks above have passed: after an accepted 5000 and a rejected -3, an
    // entry without a number still gets 5000.
    if (number) {
      Anzahl = number->value;
      have_number = true;
    }
    char bad_directive = '\0';
    // Compiled last because it changes the shared layout: a rejected entry must not alter the date
    // columns that later entries build on. A bad directive ends the reading, but the entries
    // before it stay in the result so that the caller can report the faulty ones.
    if (!ParseDateInfo(*pattern, layout, &bad_directive)) {
      read.end = ConfigurationRead::End::kBadPattern;
      read.fault = FaultyEntry{"Error im CFG-File ! Falsches Zeichen nach '%' !",
                               DirectiveDetail(line_number, *pattern, bad_directive),
                               StripTrailingWhiteSpace(fields.LogFileName)};
      return read;
    }
    std::optional<std::string_view> archive = number ? ArchiveOf(number->options) : std::nullopt;
    // The job takes its own copies, since the next line overwrites fields and layout, and the
    // archive path is only a view until it is made a string here.
    read.entries.emplace_back(
        EntryJob{*Art, fields.LogFileName, Anzahl, layout, std::string(archive.value_or(""))});
  }
  return read;
}
