// The fields of a configuration entry line:
//   1 log path, 2 every-line flag, 3 kind    separated by commas
//   4 date pattern                            between the first and the last '"'
//   5 number                                  after a "," right after the
//                                             last '"' (entry_number.h)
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

// Field 5: the text after the comma that stands right after the last '"'
// (its line end included); none when no comma stands there. What it says
// is read by ReadEntryNumber (entry_number.h).
std::optional<std::string_view> NumberFieldOf(std::string_view line);
