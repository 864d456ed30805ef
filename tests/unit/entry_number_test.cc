/*
 * Runs tables of number fields through driver::ReadEntryNumber and compares the fault, the value
 * and the echoed text with what each row expects. The valid and the faulty table share Check,
 * which reads the value only when no fault is due. The later tests cover what a plain row cannot
 * say: a field with no number at all, text without digits, the options after a comma, and the
 * rewriting of a blank before a unit by driver::WorkingForm. No state passes from row to row, so a
 * row can be added or moved freely.
 */
#include "driver/entry_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::Escaped;

// Both ends of the range are accepted as written; the faulty table holds the next number beyond
// each, so an error of one at either end fails a row.
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
// Two bases, because a trailing B changes the factor: 100K is 102400 while 100KB is 100000.
constexpr int64_t kKi = 1024;
constexpr int64_t kK = 1000;

constexpr driver::NumberFault kOk = driver::NumberFault::kNone;
constexpr driver::NumberFault kStray = driver::NumberFault::kStrayCharacter;
constexpr driver::NumberFault kNoUnit = driver::NumberFault::kUnitNotTaken;
constexpr driver::NumberFault kBlankUnit = driver::NumberFault::kUnitAfterBlank;
constexpr driver::NumberFault kTooLarge = driver::NumberFault::kTooLarge;

// A faulty row still states its text, which is compared; its value is a filler 0 that no check
// reads.
struct Case {
  std::string field;  // the text after the comma, as the line holds it
  driver::Units units;
  driver::NumberFault fault;
  int64_t value;     // without a fault
  std::string text;  // the number as a detail line shows it
};

void Check(const Case& c) {
  // The units belong in the trace because the same field can stand in both tables' halves, as
  // 0x100 does for sizes and for days.
  SCOPED_TRACE(Escaped(c.field) + (c.units == driver::Units::kSizes ? " (sizes)" : " (days)"));
  std::optional<driver::EntryNumber> got = driver::ReadEntryNumber(c.field, c.units);
  // A failed assertion returns from Check alone, so the caller's loop goes on to the next row.
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->fault, c.fault);
  if (c.fault == kOk) {
    EXPECT_EQ(got->value, c.value);
  }
  // Compared as strings with a length, so the row whose text holds a NUL is checked past that
  // byte.
  EXPECT_EQ(std::string(got->text), c.text);
}

constexpr driver::Units kSizes = driver::Units::kSizes;
// A count of days is a number that takes no unit, hence Units::kNone; 2K is then a fault instead
// of 2048.
constexpr driver::Units kDays = driver::Units::kNone;

TEST(ReadEntryNumber, ReadsTheValidForms) {
  // The text drops leading white space and the remark but keeps sign, leading zeros and letter
  // case: 007 stays 007. 8388607T is (2^23 - 1) * 2^40, which is 2^63 - 2^40; one more T would
  // reach 2^63.
  const Case cases[] = {
      {"5000\n", kSizes, kOk, 5000, "5000"},
      {"5000", kSizes, kOk, 5000, "5000"},
      {" \t 14\n", kDays, kOk, 14, "14"},
      {"\v\f\r 9\n", kDays, kOk, 9, "9"},
      {"007\n", kDays, kOk, 7, "007"},
      {"0\n", kSizes, kOk, 0, "0"},
      {"+7\n", kDays, kOk, 7, "+7"},
      {"-7\n", kDays, kOk, -7, "-7"},
      {"14 days, as agreed\n", kDays, kOk, 14, "14"},  // a remark
      {"3\tlines\n", kSizes, kOk, 3, "3"},
      {"10 MBit links\n", kSizes, kOk, 10, "10"},  // a word that is no unit
      {"5\r\n", kSizes, kOk, 5, "5"},              // a CR of the line end
      {"10737418240\n", kSizes, kOk, int64_t{10737418240}, "10737418240"},
      {"9223372036854775807\n", kSizes, kOk, kMax64, "9223372036854775807"},
      {"-9223372036854775808\n", kSizes, kOk, kMin64, "-9223372036854775808"},
      // The units, in any letter case: K M G T and KiB .. TiB by 1024^n,
      // KB .. TB by 1000^n.
      {"100K\n", kSizes, kOk, 100 * kKi, "100K"},
      {"100k", kSizes, kOk, 100 * kKi, "100k"},
      {"3M", kSizes, kOk, 3 * kKi * kKi, "3M"},
      {"10G", kSizes, kOk, int64_t{10} << 30, "10G"},
      {"5T\n", kSizes, kOk, int64_t{5} << 40, "5T"},
      {"2KiB", kSizes, kOk, 2 * kKi, "2KiB"},
      {"2mib", kSizes, kOk, 2 * kKi * kKi, "2mib"},
      {"1GIB", kSizes, kOk, int64_t{1} << 30, "1GIB"},
      {"1TiB", kSizes, kOk, int64_t{1} << 40, "1TiB"},
      {"100KB\n", kSizes, kOk, 100 * kK, "100KB"},
      {"100kb", kSizes, kOk, 100 * kK, "100kb"},
      {"2MB", kSizes, kOk, 2 * kK * kK, "2MB"},
      {"7Gb", kSizes, kOk, 7 * kK * kK * kK, "7Gb"},
      {"3tB", kSizes, kOk, 3 * kK * kK * kK * kK, "3tB"},
      {"10G keep ten GiB\n", kSizes, kOk, int64_t{10} << 30, "10G"},
      {"0G", kSizes, kOk, 0, "0G"},
      {"8388607T", kSizes, kOk, (int64_t{8388607}) << 40, "8388607T"},  // the largest in T
      // A comma begins the entry options.
      {"5,\n", kSizes, kOk, 5, "5"},
      {"5K,\n", kSizes, kOk, 5 * kKi, "5K"},
      {"5, \t\n", kDays, kOk, 5, "5"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ReadEntryNumber, FaultsEverySloppyForm) {
  // The text shows where reading stops: a stray character takes the whole word (10MB. with its
  // dot), a unit after a blank takes number, blank and unit. 9223372036854776KB overshoots the
  // maximum by just 193. The row with a NUL passes its length, or the literal would end at a valid
  // 2.
  const Case cases[] = {
      // Another character right after the digits or the unit.
      {"1.5M\n", kSizes, kStray, 0, "1.5M"},
      {"1,5M\n", kSizes, kStray, 0, "1,5M"},  // a decimal comma, no option
      {"5X\n", kSizes, kStray, 0, "5X"},
      {"0x100\n", kSizes, kStray, 0, "0x100"},
      {"1_000\n", kSizes, kStray, 0, "1_000"},
      {"10MiBs\n", kSizes, kStray, 0, "10MiBs"},
      {"100B\n", kSizes, kStray, 0, "100B"},
      {"5Kx", kSizes, kStray, 0, "5Kx"},
      {"10MB. remark\n", kSizes, kStray, 0, "10MB."},
      {"12abc\n", kSizes, kStray, 0, "12abc"},
      {std::string("2\0remark", 8), kSizes, kStray, 0, std::string("2\0remark", 8)},
      {"5\rx\n", kSizes, kStray, 0, "5\rx"},
      {"0x100\n", kDays, kStray, 0, "0x100"},
      {"7.5\n", kDays, kStray, 0, "7.5"},
      // A unit where the number counts days.
      {"2w\n", kDays, kNoUnit, 0, "2w"},
      {"7d\n", kDays, kNoUnit, 0, "7d"},
      {"1M\n", kDays, kNoUnit, 0, "1M"},
      {"2K remark\n", kDays, kNoUnit, 0, "2K"},
      {"1M,\n", kDays, kNoUnit, 0, "1M"},
      {"1 M\n", kDays, kNoUnit, 0, "1 M"},
      // A remark whose first word is a unit.
      {"10 MB\n", kSizes, kBlankUnit, 0, "10 MB"},
      {"2 K\n", kSizes, kBlankUnit, 0, "2 K"},
      {"100 kb\n", kSizes, kBlankUnit, 0, "100 kb"},
      {"100\tKiB of it\n", kSizes, kBlankUnit, 0, "100\tKiB"},
      {"10  GB, the rest\n", kSizes, kBlankUnit, 0, "10  GB"},
      {"10 MB", kSizes, kBlankUnit, 0, "10 MB"},
      // Beyond the signed 64-bit range, unit applied: no wrap, no clamp.
      {"9223372036854775808\n", kSizes, kTooLarge, 0, "9223372036854775808"},
      {"99999999999999999999999999\n", kSizes, kTooLarge, 0, "99999999999999999999999999"},
      {"-9223372036854775809\n", kSizes, kTooLarge, 0, "-9223372036854775809"},
      {"9000000000000000000K\n", kSizes, kTooLarge, 0, "9000000000000000000K"},
      {"8589934592G\n", kSizes, kTooLarge, 0, "8589934592G"},  // 2^63
      {"8388608T\n", kSizes, kTooLarge, 0, "8388608T"},
      {"9223372036854776KB\n", kSizes, kTooLarge, 0, "9223372036854776KB"},
      {"99999999999999999999 days\n", kDays, kTooLarge, 0, "99999999999999999999"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ReadEntryNumber, FindsNoNumberInWhiteSpaceAlone) {
  // White space alone gives no number object at all, which a caller can tell from a number with a
  // fault.
  for (const char* field : {"\n", "", " \t\n", "\r\n"}) {
    SCOPED_TRACE(Escaped(field));
    EXPECT_FALSE(driver::ReadEntryNumber(field, driver::Units::kSizes).has_value());
  }
}

TEST(ReadEntryNumber, TextWithoutDigitsIsAFaultyNumber) {
  // Never the number of the entry before: a sloppy field changes no log.
  for (const char* field : {"x5\n", "-\n", "- 7\n", "+-7\n", "K\n", "# keep\n", ",missingok\n"}) {
    SCOPED_TRACE(Escaped(field));
    std::optional<driver::EntryNumber> number =
        driver::ReadEntryNumber(field, driver::Units::kSizes);
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(number->fault, driver::NumberFault::kNoDigits);
  }
}

TEST(ReadEntryNumber, ListsTheOptionsAfterTheComma) {
  struct OptionCase {
    std::string field;
    std::vector<std::string> options;
  };
  // Options are split at commas, trimmed of blanks and dropped when empty, so "5,,a,," yields just
  // a. Blanks inside one stay. A comma within a remark starts no options.
  const OptionCase cases[] = {
      {"5\n", {}},
      {"5 remark, with a comma\n", {}},
      {"5,\n", {}},
      {"5,missingok\n", {"missingok"}},
      {"10M, missingok \t,\tother\r\n", {"missingok", "other"}},
      {"5,,a,,\n", {"a"}},
      {"5,a b\n", {"a b"}},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(Escaped(c.field));
    std::optional<driver::EntryNumber> got =
        driver::ReadEntryNumber(c.field, driver::Units::kSizes);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->fault, kOk);
    // Copied into strings so that the comparison is by content and a mismatch prints readably.
    std::vector<std::string> options(got->options.begin(), got->options.end());
    EXPECT_EQ(options, c.options);
  }
}

TEST(WorkingForm, PutsAUnitAfterABlankRightAfterTheDigits) {
  // Both fields carry a fault for their blank. The form joins digits and unit and leaves the
  // remark out: "100\t kb x" becomes 100kb, its letter case kept.
  for (auto [field, form] : {std::pair{"10 MB\n", "10MB"}, std::pair{"100\t kb x\n", "100kb"}}) {
    SCOPED_TRACE(Escaped(field));
    std::optional<driver::EntryNumber> got = driver::ReadEntryNumber(field, driver::Units::kSizes);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(driver::WorkingForm(*got), form);
  }
}

}  // namespace
