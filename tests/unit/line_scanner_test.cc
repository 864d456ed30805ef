#include "textio/line_scanner.h"

#include <gtest/gtest.h>

TEST(Placeholder, Builds) {
  SUCCEED();
}
