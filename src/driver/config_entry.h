// The fields of a configuration entry line:
//   1 log path, 2 every-line flag, 3 kind    separated by commas
//   4 date pattern                            between the first and the last '"'
//   5 number                                  ",", white space, sign, digits
//                                             right after the last '"'
// Fields 1 to 3 that a line does not supply keep what an earlier line left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/standard.h"

struct EntryFields {
  std::string LogFileName;
  std::string JedeZeile;
  std::string CType;
};

// Stores fields 1 to 3 of `line` (its line end included, where a field runs
// to it). The scan stops at an empty field, or after a field that no comma
// follows; the fields after that point keep their contents.
void ExtractFields(std::string_view line, EntryFields& fields);

// The whole of `field` equals `word`, the letters A to Z taken as equal to
// their lower-case forms.
bool EqualsIgnoringCase(std::string_view field, std::string_view word);

// The kind that `CType` names, if any.
std::optional<CutType> KindOf(std::string_view CType);

// The text strictly between the first and the last '"' of the line; none
// when the line has fewer than two.
std::optional<std::string_view> DatePatternOf(std::string_view line);

// The number right after the last '"': a comma, white space, an optional
// sign, one or more digits; clamped to the signed 32-bit range. None when
// the line has no such number.
std::optional<int32_t> NumberAfterPattern(std::string_view line);
