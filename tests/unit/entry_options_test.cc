#include "driver/entry_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/entry_number.h"
#include "test_support.h"

namespace {

using namespace driver;  // the names under test

using testsupport::Escaped;

// The number field after the last '"' through ReadEntryNumber, as the
// configuration reader reads it, then its options.
TEST(ReadEntryOptions, KnowsMissingokAndArchiveAndNamesAnyOtherOption) {
  struct Case {
    std::string field;  // after the comma behind the last '"'
    bool missing_ok;
    std::optional<std::string> unknown;
    std::string archive = "";
  };
  const Case cases[] = {
      {"10\n", false, std::nullopt},
      {"10,\n", false, std::nullopt},
      {"10,missingok\n", true, std::nullopt},
      {"10K, \tMissingOK \n", true, std::nullopt},
      {"10,missingok,,missingok,\n", true, std::nullopt},
      {"10 remark, missingok\n", false, std::nullopt},  // a remark after a blank
      {"10,missingok2\n", false, "missingok2"},
      {"10,nocompress\n", false, "nocompress"},
      {"10,missingok, delaycompress\n", false, "delaycompress"},
      {"10,missing ok\n", false, "missing ok"},
      {"10,missingok keep ten\n", false, "missingok keep ten"},
      // The archive's path as written, its option's name in any case; the
      // last of several counts.
      {"10,archive=app.log.old.zst\n", false, std::nullopt, "app.log.old.zst"},
      {"10M, ARCHIVE=../Old/App Log.GZ ,missingok\n", true, std::nullopt, "../Old/App Log.GZ"},
      {"10,archive=a,archive=/b\n", false, std::nullopt, "/b"},
      {"10,archive==x\n", false, std::nullopt, "=x"},
      {"10,archive=\n", false, "archive="},
      {"10,archive\n", false, "archive"},
      {"10,archives=x\n", false, "archives=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.field));
    std::optional<EntryNumber> number = ReadEntryNumber(c.field, Units::kSizes);
    ASSERT_TRUE(number.has_value());
    ASSERT_EQ(number->fault, NumberFault::kNone);
    OptionList list = ReadEntryOptions(number->options);
    EXPECT_EQ(list.unknown ? std::optional<std::string>(*list.unknown) : std::nullopt, c.unknown);
    if (!c.unknown) {
      EXPECT_EQ(list.options.missing_ok, c.missing_ok);
      EXPECT_EQ(list.options.archive, c.archive);
    }
  }
}

}  // namespace
