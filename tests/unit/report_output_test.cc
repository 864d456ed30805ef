/*
 * Checks that a "device:inode" text matches an output only when both numbers fit exactly, and that
 * ReportOutput puts a priority before each line if built with true and leaves text bare otherwise.
 */
#include "driver/report_output.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using testsupport::CaptureOutput;

TEST(JournalStreamNames, TheDeviceAndInodeOfTheOutput) {
  const os::FileIdentity out{.device = 2049, .inode = 123456};
  struct Case {
    const char* value;
    bool names;
  };
  const Case cases[] = {
      {"2049:123456", true},   {"2049:123457", false},
      {"2048:123456", false},  {"123456:2049", false},
      {"2049:", false},        {":123456", false},
      {"2049:123456x", false}, {" 2049:123456", false},
      {"2049-123456", false},  {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(JournalStreamNames(c.value, out), c.names);
  }
}

TEST(ReportOutput, EveryLineBeginsWithThePriorityWhereItBegan) {
  const std::string journal = CaptureOutput([] {
    ReportOutput out(true);
    out.Put("ab", Priority::kError);
    // The "c" ends the line that "ab" began, and "d" begins a new one. The "e" put next joins it,
    // so that line keeps <3> although its end comes as kInfo.
    out.Put("c\nd", Priority::kError);
    out.Put("e\n\nf\n", Priority::kInfo);
    out.Flush();
  });
  EXPECT_EQ(journal, "<3>abc\n<3>de\n<6>\n<6>f\n");
  const std::string plain = CaptureOutput([] {
    ReportOutput out(false);
    out.Put("ab\n", Priority::kError);
    out.Put("c\n", Priority::kInfo);
    out.Flush();
  });
  EXPECT_EQ(plain, "ab\nc\n");
}

}  // namespace
