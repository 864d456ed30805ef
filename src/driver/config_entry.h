// The fields of a configuration entry line:
//   1 log path, 2 every-line flag, 3 kind    separated by commas
//   4 date pattern                            between the first and the last '"'
//   5 number                                  ",", white space, sign, digits
//                                             right after the last '"'
//   options                                   after a comma right after the
//                                             number (entry_options.h)
// Fields 1 to 3 that a line does not supply keep what an earlier line left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The trimming kinds; the same words are the configuration keywords.
enum CutType : uint8_t { ByDate = 0, ByLines = 1, ByBytes = 2 };

struct EntryFields {
  std::string LogFileName;
  std::string JedeZeile;
  std::string CType;
};

// Stores fields 1 to 3 of `line` (its line end included, where a field runs
// to it). The scan stops at an empty field, or after a field that no comma
// follows; the fields after that point keep their contents.
void ExtractFields(std::string_view line, EntryFields& fields);

// The kind that `CType` names, if any.
std::optional<CutType> KindOf(std::string_view CType);

// Whether the every-line flag `JedeZeile` says that every line of the log
// carries a date: "yes" in any letter case, nothing more or less.
bool EveryLineDated(std::string_view JedeZeile);

// The text strictly between the first and the last '"' of the line; none
// when the line has fewer than two.
std::optional<std::string_view> DatePatternOf(std::string_view line);

// The number right after the last '"': a comma, white space, an optional
// sign, one or more digits.
struct EntryNumber {
  int64_t value = 0;      // clamped to the signed 64-bit range
  std::string_view rest;  // the text right after the digits
};

// The entry's number; none when the line has no such number.
std::optional<EntryNumber> NumberAfterPattern(std::string_view line);

// The number with a size unit right after its digits applied, as tail reads
// them: K, M or G (either case) multiply by 1024, 1024² or 1024³; KB, MB or
// GB by 1000, 1000² or 1000³. Anything else after the digits is ignored.
// The product is clamped to the signed 64-bit range.
int64_t WithSizeUnit(const EntryNumber& number);

// The text after a comma that stands right after the number, or after its
// size unit for ByLines and ByBytes: the entry's list of options. None
// without such a comma.
std::optional<std::string_view> OptionsAfterNumber(const EntryNumber& number, CutType kind);
