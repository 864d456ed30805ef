#include "driver/entry_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "driver/config_entry.h"
#include "test_support.h"

namespace {

using testsupport::Escaped;

TEST(ReadEntryOptions, ReadsTheListAfterTheNumber) {
  struct Case {
    std::string text;  // after the number's comma
    bool missing_ok;
    std::optional<std::string> unknown;
  };
  const Case cases[] = {
      {"missingok\n", true, std::nullopt},
      {"missingok", true, std::nullopt},
      {" \tmissingok \n", true, std::nullopt},
      {"MissingOK\n", true, std::nullopt},
      {"\n", false, std::nullopt},
      {"", false, std::nullopt},
      {" , missingok ,\n", true, std::nullopt},
      {"missingok,,missingok\n", true, std::nullopt},
      // A word after a blank that is no comma begins a remark.
      {"missingok keep the hosts' logs, all of them\n", true, std::nullopt},
      {"missingok\t# remark\n", true, std::nullopt},
      // Unknown words are named, as written.
      {"missingOk2\n", false, "missingOk2"},
      {"nocompress\n", false, "nocompress"},
      {"missing ok\n", false, "missing"},
      {"missingok, delaycompress\n", true, "delaycompress"},
      {"keep ten lines\n", false, "keep"},
      {"missingok\r\n", false, "missingok\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.text));
    OptionList list = ReadEntryOptions(c.text);
    EXPECT_EQ(list.unknown, c.unknown);
    if (!c.unknown) {
      EXPECT_EQ(list.options.missing_ok, c.missing_ok);
    }
  }
}

TEST(OptionsAfterNumber, BeginsRightAfterTheNumberAndItsUnit) {
  struct Case {
    std::string line;
    CutType kind;
    std::optional<std::string> options;
  };
  const Case cases[] = {
      {"a,no,ByLines,\"\",10,missingok\n", ByLines, "missingok\n"},
      {"a,no,ByLines,\"\",10K,missingok\n", ByLines, "missingok\n"},
      {"a,no,ByBytes,\"\",10mb,missingok\n", ByBytes, "missingok\n"},
      {"a,no,ByDate,\"%d\",7,missingok\n", ByDate, "missingok\n"},
      {"a,no,ByLines,\"\",10,\n", ByLines, "\n"},
      // A blank makes the rest a remark, commas and all.
      {"a,no,ByLines,\"\",10 lines, missingok\n", ByLines, std::nullopt},
      {"a,no,ByLines,\"\",10\n", ByLines, std::nullopt},
      // ByDate takes no unit: what follows the digits is no comma.
      {"a,no,ByDate,\"%d\",7K,missingok\n", ByDate, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.line));
    std::optional<EntryNumber> number = NumberAfterPattern(c.line);
    ASSERT_TRUE(number);
    std::optional<std::string_view> options = OptionsAfterNumber(*number, c.kind);
    EXPECT_EQ(options ? std::optional<std::string>(*options) : std::nullopt, c.options);
  }
}

}  // namespace
