// Fuzz target: the configuration line reader and the fields of an entry line.
//
// Input: the bytes of a configuration file followed by one control byte (the
// input's last byte), the size of the pieces in which the file reaches the
// reader; 0 means pieces of 32 KiB. The file is fed through a socket pair of
// record type, so that every read returns exactly one piece, as reads from a
// pipe may, and a CR LF pair can be split between two reads anywhere.
//
// Checked against plain models of the contracts: the lines delivered, then
// for every line the fields 1 to 3 (carried over from line to line as the
// reader does), the flag word, the kind, the date pattern and the number
// field, read as days and as sizes.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/ascii_text.h"
#include "driver/config_entry.h"
#include "driver/entry_number.h"
#include "fuzz_check.h"
#include "platform/posix_env.h"
#include "textio/config_line_reader.h"

namespace {

constexpr size_t kLargestPiece = 32 * 1024;

// The lines of a file: split after each LF, a CR right before an LF dropped,
// a last line without LF kept when it is not empty.
std::vector<std::string> ModelLines(std::string_view file) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : file) {
    if (c == '\n') {
      if (!current.empty() && current.back() == '\r') current.pop_back();
      current.push_back('\n');
      lines.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::vector<std::string_view> SplitAtCommas(std::string_view line) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ',') {
      parts.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

void ModelFields(std::string_view line, driver::EntryFields& fields) {
  std::vector<std::string_view> parts = SplitAtCommas(line);
  std::string* targets[] = {&fields.LogFileName, &fields.JedeZeile, &fields.CType};
  for (size_t i = 0; i < 3; ++i) {
    if (parts[i].empty()) return;
    targets[i]->assign(parts[i]);
    if (i + 1 == parts.size()) return;  // no comma after this field
  }
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::optional<driver::CutType> ModelKind(std::string_view field) {
  std::string lower = AsciiLower(field);
  if (lower == "bydate") return driver::ByDate;
  if (lower == "bylines") return driver::ByLines;
  if (lower == "bybytes") return driver::ByBytes;
  return std::nullopt;
}

// Positions of the first and the last '"', or npos.
std::pair<size_t, size_t> Quotes(std::string_view line) {
  size_t first = std::string_view::npos;
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '"') continue;
    if (first == std::string_view::npos) first = i;
    last = i;
  }
  return {first, last};
}

// The text of field 5: after the comma right after the last '"'.
std::optional<std::string> ModelNumberField(std::string_view line) {
  size_t last = Quotes(line).second;
  if (last == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(last + 1);
  if (rest.empty() || rest[0] != ',') return std::nullopt;
  return std::string(rest.substr(1));
}

// The number field's grammar, computed in 128 bits: the fault, and the
// value with its unit where there is none.
struct ModelNumber {
  driver::NumberFault fault;
  long long value;
};

bool ModelLineEnd(const std::string& rest) {
  return rest.empty() || rest == "\n" || rest == "\r" || rest == "\r\n";
}

std::optional<__int128> ModelUnit(const std::string& word) {
  static const std::pair<const char*, __int128> kUnits[] = {
      {"k", 1024},   {"m", 1048576},   {"g", 1073741824},   {"t", 1099511627776},
      {"kib", 1024}, {"mib", 1048576}, {"gib", 1073741824}, {"tib", 1099511627776},
      {"kb", 1000},  {"mb", 1000000},  {"gb", 1000000000},  {"tb", 1000000000000}};
  for (const auto& [name, factor] : kUnits) {
    if (AsciiLower(word) == name) return factor;
  }
  return std::nullopt;
}

std::optional<ModelNumber> ModelRead(const std::string& field, bool sizes) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = field.find_first_not_of(std::string(" \t\n\r\v\f"));
  if (i == std::string::npos) return std::nullopt;
  bool negative = field[i] == '-';
  if (field[i] == '+' || field[i] == '-') ++i;
  if (i >= field.size() || !digit(field[i])) return ModelNumber{driver::NumberFault::kNoDigits, 0};
  __int128 magnitude = 0;
  for (; i < field.size() && digit(field[i]); ++i) {
    magnitude = std::min<__int128>(magnitude * 10 + (field[i] - '0'), __int128{1} << 70);
  }
  size_t letters_end = i;
  while (letters_end < field.size() && letter(field[letters_end])) ++letters_end;
  const std::string word = field.substr(i, letters_end - i);
  const std::string after = field.substr(letters_end);
  const bool ends = ModelLineEnd(after) || after[0] == ' ' || after[0] == '\t' || after[0] == ',';
  __int128 factor = 1;
  if (!word.empty()) {
    if (!sizes)
      return ModelNumber{
          ends ? driver::NumberFault::kUnitNotTaken : driver::NumberFault::kStrayCharacter, 0};
    std::optional<__int128> unit = ModelUnit(word);
    if (!unit || !ends) return ModelNumber{driver::NumberFault::kStrayCharacter, 0};
    factor = *unit;
  }
  if (!ModelLineEnd(after)) {
    if (after[0] == ',') {
      if (after.size() > 1 && digit(after[1]))
        return ModelNumber{driver::NumberFault::kStrayCharacter, 0};
    } else if (after[0] == ' ' || after[0] == '\t') {
      const size_t w = after.find_first_not_of(" \t");
      if (w != std::string::npos) {  // a remark: its first word may not be a unit
        size_t w_end = w;
        while (w_end < after.size() && letter(after[w_end])) ++w_end;
        const bool whole = w_end == after.size() || !(letter(after[w_end]) || digit(after[w_end]));
        if (whole && ModelUnit(after.substr(w, w_end - w))) {
          return ModelNumber{
              sizes ? driver::NumberFault::kUnitAfterBlank : driver::NumberFault::kUnitNotTaken, 0};
        }
      }
    } else {
      return ModelNumber{driver::NumberFault::kStrayCharacter, 0};
    }
  }
  const __int128 value = (negative ? -magnitude : magnitude) * factor;
  if (value > INT64_MAX || value < INT64_MIN) return ModelNumber{driver::NumberFault::kTooLarge, 0};
  return ModelNumber{driver::NumberFault::kNone, static_cast<long long>(value)};
}

void CheckLine(std::string_view line, driver::EntryFields& fields, driver::EntryFields& model) {
  driver::ExtractFields(line, fields);
  ModelFields(line, model);
  FUZZ_CHECK(fields.LogFileName == model.LogFileName, "field 1 (log path)");
  FUZZ_CHECK(fields.JedeZeile == model.JedeZeile, "field 2 (every-line flag)");
  FUZZ_CHECK(fields.CType == model.CType, "field 3 (kind)");
  for (const std::string* field : {&fields.LogFileName, &fields.JedeZeile, &fields.CType}) {
    FUZZ_CHECK(field->find(',') == std::string::npos, "a field holds a comma");
  }

  FUZZ_CHECK(common::EqualsIgnoringCase(fields.JedeZeile, "yes") ==
                 (AsciiLower(fields.JedeZeile) == "yes"),
             "flag word comparison");
  FUZZ_CHECK(driver::KindOf(fields.CType) == ModelKind(fields.CType), "kind");

  auto [first, last] = Quotes(line);
  std::optional<std::string_view> pattern = driver::DatePatternOf(line);
  if (first == std::string_view::npos || first == last) {
    FUZZ_CHECK(!pattern.has_value(), "a pattern from fewer than two quotes");
  } else {
    FUZZ_CHECK(pattern.has_value(), "no pattern between two quotes");
    FUZZ_CHECK(pattern->data() == line.data() + first + 1, "pattern start");
    FUZZ_CHECK(pattern->size() == last - first - 1, "pattern length");
  }
  std::optional<std::string_view> field = driver::NumberFieldOf(line);
  std::optional<std::string> model_field = ModelNumberField(line);
  FUZZ_CHECK(field.has_value() == model_field.has_value(), "a number field after the pattern");
  if (!field) return;
  FUZZ_CHECK(*field == *model_field, "the number field");
  for (bool sizes : {false, true}) {
    std::optional<driver::EntryNumber> number =
        driver::ReadEntryNumber(*field, sizes ? driver::Units::kSizes : driver::Units::kNone);
    std::optional<ModelNumber> model_number = ModelRead(*model_field, sizes);
    FUZZ_CHECK(number.has_value() == model_number.has_value(), "a number in the field");
    if (!number) continue;
    FUZZ_CHECK(number->fault == model_number->fault, "the fault of the number");
    if (number->fault == driver::NumberFault::kNone) {
      FUZZ_CHECK(number->value == model_number->value, "the number with its unit");
    }
    FUZZ_CHECK(number->text.data() >= field->data() &&
                   number->text.data() + number->text.size() <= field->data() + field->size(),
               "the number's text lies in the field");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[size - 1] == 0 ? kLargestPiece : data[size - 1];
  const std::string_view file(reinterpret_cast<const char*>(data), size - 1);

  int sockets[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) == 0, "socketpair");
  std::thread feeder([&] {
    for (size_t at = 0; at < file.size(); at += piece) {
      size_t n = std::min(piece, file.size() - at);
      ssize_t sent;
      do {
        sent = send(sockets[1], file.data() + at, n, MSG_NOSIGNAL);
      } while (sent < 0 && errno == EINTR);
      if (sent != static_cast<ssize_t>(n)) break;  // the reader has gone
    }
    shutdown(sockets[1], SHUT_WR);
  });

  std::vector<std::string> expected = ModelLines(file);
  os::PosixEnv env;
  textio::ConfigLineReader reader(env, sockets[0]);
  driver::EntryFields fields;
  driver::EntryFields model;
  std::string line;
  size_t count = 0;
  textio::ConfigLineReader::Status status;
  while ((status = reader.Next(&line)) == textio::ConfigLineReader::Status::kLine) {
    FUZZ_CHECK(count < expected.size(), "more lines than the file holds");
    FUZZ_CHECK(line == expected[count], "line differs from the model");
    CheckLine(line, fields, model);
    ++count;
  }
  close(sockets[0]);  // lets a blocked feeder finish
  feeder.join();
  close(sockets[1]);

  FUZZ_CHECK(status == textio::ConfigLineReader::Status::kEnd, "the reader met a read error");
  FUZZ_CHECK(count == expected.size(), "fewer lines than the file holds");
  return 0;
}
