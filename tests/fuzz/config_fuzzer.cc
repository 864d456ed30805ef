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
// reader does), the flag word, the kind, the date pattern and the number.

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

// The number after the last '"': a comma, then what strtoll reads in base
// 10 (white space, sign, digits; it saturates at the 64-bit range), and the
// text after the digits.
struct ModelEntryNumber {
  long long value;
  std::string rest;
};

std::optional<ModelEntryNumber> ModelNumber(std::string_view line) {
  size_t last = Quotes(line).second;
  if (last == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(last + 1);
  if (rest.empty() || rest[0] != ',') return std::nullopt;
  std::string text(rest.substr(1));
  // strtoll stops at a NUL; the digits of the number hold none.
  std::string upto_nul = text.substr(0, text.find('\0'));
  char* stop = nullptr;
  errno = 0;
  long long value = std::strtoll(upto_nul.c_str(), &stop, 10);
  if (stop == upto_nul.c_str()) return std::nullopt;
  return ModelEntryNumber{value, text.substr(static_cast<size_t>(stop - upto_nul.c_str()))};
}

// The number with a unit after it, computed in 128 bits and saturated.
long long ModelWithUnit(const ModelEntryNumber& n) {
  if (n.rest.empty()) return n.value;
  char unit = static_cast<char>(n.rest[0] | 0x20);
  int power = unit == 'k' ? 1 : unit == 'm' ? 2 : unit == 'g' ? 3 : 0;
  if (power == 0) return n.value;
  __int128 base = n.rest.size() > 1 && (n.rest[1] | 0x20) == 'b' ? 1000 : 1024;
  __int128 value = n.value;
  for (int i = 0; i < power; ++i) value *= base;
  if (value > INT64_MAX) return INT64_MAX;
  if (value < INT64_MIN) return INT64_MIN;
  return static_cast<long long>(value);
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
  std::optional<driver::EntryNumber> number = driver::NumberAfterPattern(line);
  std::optional<ModelEntryNumber> model_number = ModelNumber(line);
  FUZZ_CHECK(number.has_value() == model_number.has_value(), "a number after the pattern");
  if (number) {
    FUZZ_CHECK(number->value == model_number->value, "the number after the pattern");
    FUZZ_CHECK(number->rest == model_number->rest, "the text after the number");
    FUZZ_CHECK(driver::WithSizeUnit(*number) == ModelWithUnit(*model_number),
               "the number with its unit");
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
