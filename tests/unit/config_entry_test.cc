/*
 * Exercises the helpers that take one configuration line apart: the first three comma-separated
 * fields, the kind keyword, the yes flag, the quoted pattern and the number behind it.
 * ExtractFields scans from the start of the line, while DatePatternOf and NumberFieldOf go by the
 * double quotes alone and take no account of the fields. None of them trims blanks, so a blank too
 * many is either kept in the result or makes the text unrecognised.
 */
#include "driver/config_entry.h"

#include <gtest/gtest.h>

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
  // An empty field is not stored and ends the scan: "a.log,,ByDate" stores the path and leaves the
  // other two as they were, even though a third field follows. A field with no comma after it
  // takes the rest of the line, line end included, so "a.log,no\n" gives the flag "no\n".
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
    // Markers rather than empty strings, because with those a field that was cleared and one that
    // was left alone would look the same.
    EntryFields fields{"OLD1", "OLD2", "OLD3"};
    ExtractFields(c.line, fields);
    EXPECT_EQ(fields.LogFileName, c.path) << Escaped(fields.LogFileName);
    EXPECT_EQ(fields.JedeZeile, c.flag) << Escaped(fields.JedeZeile);
    EXPECT_EQ(fields.CType, c.kind) << Escaped(fields.CType);
  }
}

TEST(KindOf, RecognisesTheThreeKeywordsInAnyCase) {
  struct Case {
    std::string field;
    std::optional<CutType> kind;
  };
  // The whole field has to match. ExtractFields keeps blanks and line ends, so a third field such
  // as "ByDate " or "ByLines\n" is no known kind.
  const Case cases[] = {
      {"ByDate", ByDate},         {"bydate", ByDate},          {"BYDATE", ByDate},
      {"ByLines", ByLines},       {"bylines", ByLines},        {"ByBytes", ByBytes},
      {"BYBYTES", ByBytes},       {" ByDate", std::nullopt},   {"ByDate ", std::nullopt},
      {"ByDate\n", std::nullopt}, {"ByDates", std::nullopt},   {"By Date", std::nullopt},
      {"ByLine", std::nullopt},   {"", std::nullopt},          {"bYlInEs", ByLines},
      {"BYLINES", ByLines},       {"ByLines\t", std::nullopt}, {"ByLinesX", std::nullopt},
      {"Lines", std::nullopt},    {"By Lines", std::nullopt},  {" ByLines", std::nullopt},
      {"ByLines ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.field));
    EXPECT_EQ(KindOf(c.field), c.kind);
  }
}

TEST(EveryLineDated, IsYesInAnyCaseAndNothingElse) {
  struct Case {
    std::string flag;
    bool every_line;
  };
  // There is no third result for a malformed flag: "yess", "ja" and an empty field all count as
  // no.
  const Case cases[] = {
      {"yes", true},    {"YES", true},    {"Yes", true}, {"yEs", true},   {"no", false},
      {" yes", false},  {"yes ", false},  {"ja", false}, {"yess", false}, {"y", false},
      {"\tyes", false}, {"yes\n", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.flag));
    EXPECT_EQ(EveryLineDated(c.flag), c.every_line);
  }
}

TEST(DatePatternOf, TakesTheTextBetweenTheFirstAndTheLastDoubleQuote) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::string> pattern;
  };
  // Only the outermost quotes delimit, so a pattern may itself hold commas and quotes. A single
  // quote is first and last at once and gives no value, whereas two adjacent ones give an empty
  // pattern, which is not the same as none.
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
    std::optional<std::string_view> got = DatePatternOf(c.line);
    // Ends the test when only one side has a value, so *c.pattern is read only where there is one.
    ASSERT_EQ(got.has_value(), c.pattern.has_value());
    if (got) {
      EXPECT_EQ(std::string(*got), *c.pattern);
    }
  }
}

TEST(NumberFieldOf, TakesTheTextAfterTheCommaRightAfterTheLastQuote) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::string> field;
  };
  // The comma has to touch the last quote: a blank before it gives no value, while blanks after it
  // are kept. In the row with a stray quote after the 1, counting from the last quote gives "2\n".
  // The text comes raw, so an empty field is "\n" and not a missing value.
  const Case cases[] = {
      {"a plain number", "a,no,ByLines,\"\",5000\n", "5000\n"},
      {"no line end", "a,no,ByLines,\"\",5000", "5000"},
      {"blanks before the number belong to it", "a,no,ByDate,\"%d\", \t 14\n", " \t 14\n"},
      {"the quote that counts is the last one", "a,no,ByDate,\"x\",1\",2\n", "2\n"},
      {"an empty field", "a,no,ByDate,\"%d\",\n", "\n"},
      {"a blank before the comma", "a,no,ByDate,\"%d\" ,14\n", std::nullopt},
      {"no comma", "a,no,ByDate,\"%d\"14\n", std::nullopt},
      {"nothing after the quote", "a,no,ByDate,\"%d\"", std::nullopt},
      {"no quote at all", "a,no,ByDate,5\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> got = NumberFieldOf(c.line);
    ASSERT_EQ(got.has_value(), c.field.has_value());
    if (got) {
      EXPECT_EQ(std::string(*got), *c.field);
    }
  }
}

}  // namespace
