#include "driver/config_entry.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "test_support.h"

namespace {

using testsupport::Escaped;

TEST(ExtractFields, ScansTheFirstThreeFields) {
  struct Case {
    const char* name;
    std::string line;
    std::string path, flag, kind;  // "OLD..." where the field keeps its contents
  };
  const Case cases[] = {
      {"a whole entry", "logs/a.log,yes,ByDate,\"Datum: %d.%m.%Y\",14\n", "logs/a.log", "yes",
       "ByDate"},
      {"blanks and tabs are part of the fields", " a b ,\tyes , ByDate ,\"\",1\n", " a b ",
       "\tyes ", " ByDate "},
      {"double quotes are ordinary", "\"p,\"q\",r,\"x\",1", "\"p", "\"q\"", "r"},
      {"the line end belongs to a third field that runs to it", "a.log,no,ByLines\n", "a.log", "no",
       "ByLines\n"},
      {"a last line ending after the third field", "a.log,no,ByLines", "a.log", "no", "ByLines"},
      {"a field 2 that runs to the line end", "a.log,no\n", "a.log", "no\n", "OLD3"},
      {"a line that begins with a comma stores nothing", ",yes,ByBytes,\"\",5\n", "OLD1", "OLD2",
       "OLD3"},
      {"an empty second field stops the scan", "a.log,,ByDate,\"\",5\n", "a.log", "OLD2", "OLD3"},
      {"an empty third field", "a.log,no,,\"\",5\n", "a.log", "no", "OLD3"},
      {"a comma right at the end", "a.log,no,", "a.log", "no", "OLD3"},
      {"only three fields are taken", "a,b,c,d,e,f", "a", "b", "c"},
      {"fields longer than the words are held whole", "a,yess,ByLinesAndMore,\"\",1", "a", "yess",
       "ByLinesAndMore"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver::EntryFields fields{"OLD1", "OLD2", "OLD3"};
    driver::ExtractFields(c.line, fields);
    EXPECT_EQ(fields.LogFileName, c.path) << Escaped(fields.LogFileName);
    EXPECT_EQ(fields.JedeZeile, c.flag) << Escaped(fields.JedeZeile);
    EXPECT_EQ(fields.CType, c.kind) << Escaped(fields.CType);
  }
}

TEST(KindOf, RecognisesTheThreeKeywordsInAnyCase) {
  struct Case {
    std::string field;
    std::optional<driver::CutType> kind;
  };
  const Case cases[] = {
      {"ByDate", driver::ByDate},   {"bydate", driver::ByDate},   {"BYDATE", driver::ByDate},
      {"ByLines", driver::ByLines}, {"bylines", driver::ByLines}, {"ByBytes", driver::ByBytes},
      {"BYBYTES", driver::ByBytes}, {" ByDate", std::nullopt},    {"ByDate ", std::nullopt},
      {"ByDate\n", std::nullopt},   {"ByDates", std::nullopt},    {"By Date", std::nullopt},
      {"ByLine", std::nullopt},     {"", std::nullopt},           {"bYlInEs", driver::ByLines},
      {"BYLINES", driver::ByLines}, {"ByLines\t", std::nullopt},  {"ByLinesX", std::nullopt},
      {"Lines", std::nullopt},      {"By Lines", std::nullopt},   {" ByLines", std::nullopt},
      {"ByLines ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.field));
    EXPECT_EQ(driver::KindOf(c.field), c.kind);
  }
}

TEST(EveryLineDated, IsYesInAnyCaseAndNothingElse) {
  struct Case {
    std::string flag;
    bool every_line;
  };
  const Case cases[] = {
      {"yes", true},    {"YES", true},    {"Yes", true}, {"yEs", true},   {"no", false},
      {" yes", false},  {"yes ", false},  {"ja", false}, {"yess", false}, {"y", false},
      {"\tyes", false}, {"yes\n", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.flag));
    EXPECT_EQ(driver::EveryLineDated(c.flag), c.every_line);
  }
}

TEST(DatePatternOf, TakesTheTextBetweenTheFirstAndTheLastDoubleQuote) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::string> pattern;
  };
  const Case cases[] = {
      {"a pattern", "a.log,no,ByDate,\"Datum: %d.%m.%Y\",14\n", "Datum: %d.%m.%Y"},
      {"an empty pattern", "a.log,no,ByLines,\"\",5000\n", ""},
      {"commas and quotes inside", "a.log,no,ByDate,\"x,\"y\"z,\",5\n", "x,\"y\"z,"},
      {"text before the first quote is skipped", "a.log,no,ByDate, junk \"%d\",5", "%d"},
      {"quotes in the first field count too", "\"a\".log,no,ByDate,\"%d\",5",
       "a\".log,no,ByDate,\"%d"},
      {"one quote only", "a.log,no,ByDate,\"%d,5\n", std::nullopt},
      {"no quote", "a.log,no,ByDate,%d,5\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> got = driver::DatePatternOf(c.line);
    ASSERT_EQ(got.has_value(), c.pattern.has_value());
    if (got) {
      EXPECT_EQ(std::string(*got), *c.pattern);
    }
  }
}

TEST(NumberAfterPattern, ReadsTheNumberRightAfterTheLastQuote) {
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* name;
    std::string line;
    std::optional<int64_t> number;
    std::string rest;  // what follows the digits
  };
  const Case cases[] = {
      {"a plain number", "a,no,ByLines,\"\",5000\n", 5000, "\n"},
      {"no line end", "a,no,ByLines,\"\",5000", 5000, ""},
      {"blanks and tabs before it", "a,no,ByDate,\"%d\", \t 14\n", 14, "\n"},
      {"other white space before it", "a,no,ByDate,\"%d\",\v\f\r 9\n", 9, "\n"},
      {"a remark after it", "a,no,ByDate,\"%d\",14 days, as agreed\n", 14, " days, as agreed\n"},
      {"letters right after the digits", "a,no,ByDate,\"%d\",12abc\n", 12, "abc\n"},
      {"leading zeros", "a,no,ByDate,\"%d\",007\n", 7, "\n"},
      {"a plus sign", "a,no,ByDate,\"%d\",+7\n", 7, "\n"},
      {"a minus sign", "a,no,ByDate,\"%d\",-7\n", -7, "\n"},
      {"zero", "a,no,ByDate,\"%d\",0\n", 0, "\n"},
      {"the quote that counts is the last one", "a,no,ByDate,\"x\",1\",2\n", 2, "\n"},
      {"beyond 32 bits", "a,no,ByBytes,\"\",10737418240\n", int64_t{10737418240}, "\n"},
      {"the largest number", "a,no,ByBytes,\"\",9223372036854775807\n", kMax64, "\n"},
      {"beyond the largest", "a,no,ByBytes,\"\",9223372036854775808\n", kMax64, "\n"},
      {"far beyond the largest", "a,no,ByBytes,\"\",99999999999999999999999999\n", kMax64, "\n"},
      {"the smallest number", "a,no,ByBytes,\"\",-9223372036854775808\n", kMin64, "\n"},
      {"below the smallest", "a,no,ByBytes,\"\",-9223372036854775809\n", kMin64, "\n"},
      {"a blank before the comma", "a,no,ByDate,\"%d\" ,14\n", std::nullopt, ""},
      {"no comma", "a,no,ByDate,\"%d\"14\n", std::nullopt, ""},
      {"no digits", "a,no,ByDate,\"%d\",\n", std::nullopt, ""},
      {"nothing after the quote", "a,no,ByDate,\"%d\"", std::nullopt, ""},
      {"a word instead of digits", "a,no,ByDate,\"%d\",x7\n", std::nullopt, ""},
      {"a sign without digits", "a,no,ByDate,\"%d\",-\n", std::nullopt, ""},
      {"a blank between sign and digits", "a,no,ByDate,\"%d\",- 7\n", std::nullopt, ""},
      {"two signs", "a,no,ByDate,\"%d\",+-7\n", std::nullopt, ""},
      {"no quote at all", "a,no,ByDate,5\n", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<driver::EntryNumber> got = driver::NumberAfterPattern(c.line);
    ASSERT_EQ(got.has_value(), c.number.has_value());
    if (got) {
      EXPECT_EQ(got->value, *c.number);
      EXPECT_EQ(got->rest, c.rest);
    }
  }
}

TEST(WithSizeUnit, MultipliesByTheUnitRightAfterTheDigits) {
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t value;
    const char* rest;
    int64_t want;
  };
  const Case cases[] = {
      {100, "K\n", 100 * 1024},
      {100, "k", 100 * 1024},
      {3, "M", 3 * 1024 * 1024},
      {10, "G", int64_t{10} << 30},
      {10, "g remark", int64_t{10} << 30},
      {100, "KB", 100'000},
      {100, "kb\n", 100'000},
      {2, "MB", 2'000'000},
      {7, "Gb", 7'000'000'000},
      {1, "gb", 1'000'000'000},
      {5, "Kx", 5 * 1024},  // what follows the unit is ignored
      {100, " K", 100},     // a blank before it: a remark
      {100, "", 100},
      {100, "T", 100},  // no unit of the program
      {100, "B", 100},
      {0, "G", 0},
      {9'000'000'000'000'000'000, "K", kMax64},  // clamped
      {int64_t{1} << 33, "G", kMax64},           // 2^63 is past the largest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + c.rest);
    EXPECT_EQ(driver::WithSizeUnit(driver::EntryNumber{c.value, c.rest}), c.want);
  }
}

}  // namespace
