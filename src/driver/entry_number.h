// The number field of an entry (field 5), from the text after the comma
// that stands right after the last '"' of the line:
//
//   white space, an optional sign, digits        the number
//   a unit right after the digits                ByLines and ByBytes only:
//     K M G T, KiB MiB GiB TiB    x 1024^n         any letter case
//     KB MB GB TB                 x 1000^n
//   then one of
//     the end of the line                        nothing follows
//     a blank or tab                             a remark follows (whose
//                                                first word is no unit)
//     a comma                                    a list of entry options
//
// Anything else makes the field faulty: another character right after the
// digits or the unit, a unit where none is taken, a remark whose first word
// is a unit, or a number (unit applied) beyond the signed 64-bit range.
// A field of nothing but white space is no number: the entry keeps the one
// before. Other text without digits (`x5`, `+`, `# remark`) is faulty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class NumberFault : uint8_t {
  kNone,
  kNoDigits,        // text that does not begin with digits (after a sign)
  kStrayCharacter,  // another character right after the digits or the unit
  kUnitNotTaken,    // a unit where the kind counts days
  kUnitAfterBlank,  // a remark whose first word is a unit
  kTooLarge,        // beyond the signed 64-bit range, unit applied
};

// Whether the kind of the entry takes a size unit (ByLines, ByBytes).
enum class Units : uint8_t { kNone, kSizes };

struct EntryNumber {
  NumberFault fault = NumberFault::kNone;
  int64_t value = 0;  // without a fault: the number, unit applied (negative with '-')
  // The number as written, for a detail line: from its sign or first digit
  // up to the white space, comma or line end after it; for a unit after a
  // blank, up to the end of that unit.
  std::string_view text;
  // The texts of the entry options after the comma, in order, each without
  // the blanks and tabs around it; empty ones are left out.
  std::vector<std::string_view> options;
};

// Reads the number field `field` (the text after the comma, its line end
// included); none when it holds nothing but white space.
std::optional<EntryNumber> ReadEntryNumber(std::string_view field, Units units);

// `number`'s text as it works: for a unit after a blank, the digits with
// the unit right after them ("10 MB" as "10MB").
std::string WorkingForm(const EntryNumber& number);

// The first of `options` that the program does not know; none when it
// knows them all. Known: archive=PATH (archive_option.h).
std::optional<std::string_view> UnknownOption(const std::vector<std::string_view>& options);
