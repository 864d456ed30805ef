#include "driver/json_text.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using testsupport::Escaped;

TEST(JsonStringOf, KeepsEveryByteInValidJson) {
  struct Case {
    std::string bytes;
    std::string json;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"", R"j("")j"},
      {"/var/log/a.log", R"j("/var/log/a.log")j"},
      {"a\"b\\c\n\t\x01", R"j("a\"b\\c\n\t\u0001")j"},
      {"a\0b"s, R"j("a\u0000b")j"},
      // Valid UTF-8 stays as it is: two, three and four bytes, the last
      // character of Unicode.
      {"\xC3\x84lter", "\"\xC3\x84lter\""},
      {"\xE2\x82\xAC", "\"\xE2\x82\xAC\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
      // A byte that is not part of valid UTF-8 is U+DC80 + (byte - 0x80).
      {"l\xE4.log", R"j("l\udce4.log")j"},
      {"\x80\xFF", R"j("\udc80\udcff")j"},
      // An overlong form, a surrogate, a code point past U+10FFFF, a lead
      // byte of the old five-byte form: no byte of them is valid.
      {"\xC0\x80", R"j("\udcc0\udc80")j"},
      {"\xE0\x9F\xBF", R"j("\udce0\udc9f\udcbf")j"},
      {"\xED\xA0\x80", R"j("\udced\udca0\udc80")j"},
      {"\xF4\x90\x80\x80", R"j("\udcf4\udc90\udc80\udc80")j"},
      {"\xF8\x88\x80\x80\x80", R"j("\udcf8\udc88\udc80\udc80\udc80")j"},
      // A sequence cut short, before a character and at the end; what
      // follows it is read afresh.
      {"\xE2\x82"
       "A",
       R"j("\udce2\udc82A")j"},
      {"a\xF0\x9F\x98", R"j("a\udcf0\udc9f\udc98")j"},
      {"\xE2\xC3\x84", "\"\\udce2\xC3\x84\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.bytes));
    EXPECT_EQ(Escaped(JsonStringOf(c.bytes)), Escaped(c.json));
  }
}

TEST(JsonWithBytes, PutsEachTextWhereItStands) {
  JsonWithBytes json;
  nlohmann::ordered_json value;
  // A text that looks like the mark of another one stays a text.
  value["a"] = json.Text(
      "\x01"
      "1");
  value["b"] = nlohmann::ordered_json::array({json.Text("x\xFF"), 3, nullptr});
  value["c"] = {{"d", json.Text("")}, {"e", "2026-03-15"}};
  EXPECT_EQ(json.Dump(value),
            R"j({"a":"\u00011","b":["x\udcff",3,null],"c":{"d":"","e":"2026-03-15"}})j");
}

}  // namespace
