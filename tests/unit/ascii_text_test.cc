/*
 * Pins down three byte-wise text helpers: which bytes count as white space, what is cut from the
 * end of a string, and which characters compare equal regardless of case. The first is tried on
 * all 256 byte values, the other two on tables whose rows are named in a failure message through
 * Escaped, so that control characters stay readable.
 */
#include "common/ascii_text.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using testsupport::Escaped;

TEST(IsWhiteSpace, IsTrueExactlyForBlankTabAndTheLineAndPageControls) {
  std::string white;
  // The counter is an int because a char could not reach 256 and the loop would not end. Ascending
  // order also fixes the order of the expected string: 9 to 13, then 32.
  for (int c = 0; c < 256; ++c) {
    if (common::IsWhiteSpace(static_cast<char>(c))) white.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(white, "\t\n\v\f\r ");
}

TEST(StripTrailingWhiteSpace, RemovesOnlyWhiteSpaceAtTheEnd) {
  struct Case {
    std::string path, stripped;
  };
  const Case cases[] = {
      {"a.log", "a.log"},
      {"a.log  ", "a.log"},
      {"a.log\t \n", "a.log"},
      {"a.log\v\f\r", "a.log"},
      {" a.log", " a.log"},
      {"my logs/a b", "my logs/a b"},
      {"   ", ""},
      {"", ""},
      {"a.log\x1A", "a.log\x1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.path));
    EXPECT_EQ(common::StripTrailingWhiteSpace(c.path), c.stripped);
  }
}

TEST(EqualsIgnoringCase, FoldsOnlyTheLettersAToZ) {
  struct Case {
    std::string field, word;
    bool equal;
  };
  const Case cases[] = {
      {"yes", "yes", true},    {"YES", "yes", true},    {"Yes", "yes", true},
      {"yEs", "YeS", true},    {" yes", "yes", false},  {"yes ", "yes", false},
      {"yes\n", "yes", false}, {"ye", "yes", false},    {"", "yes", false},
      {"", "", true},          {"[", "{", false},  // differ by the case bit, but are no letters
      {"@", "`", false},       {"\x8E", "\x84", false},  // Ä and ä: not A to Z
      {"\xC1", "\xE1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.field) + " vs " + Escaped(c.word));
    EXPECT_EQ(common::EqualsIgnoringCase(c.field, c.word), c.equal);
  }
}

}  // namespace
