#include "dates/date_layout.h"

#include "common/console.h"

bool ParseDateInfo(std::string_view DateInfo, DateLayout& layout) {
  layout.DateRecognizeStr = std::string(DateInfo.substr(0, DateInfo.find(' ')));
  layout.YearOffset = -1;
  layout.LongYear = FALSE;
  int32_t OffsetCount = 0;
  for (size_t i = 0; i < DateInfo.size(); ++i) {
    if (DateInfo[i] != '%') {
      ++OffsetCount;
      continue;
    }
    char directive = i + 1 < DateInfo.size() ? DateInfo[i + 1] : '\0';
    switch (directive) {
      case 'd':
        layout.DayOffset = OffsetCount;
        break;
      case 'm':
        layout.MonthOffset = OffsetCount;
        layout.NumMonth = TRUE;
        break;
      case 'M':
        layout.MonthOffset = OffsetCount;
        layout.NumMonth = FALSE;
        break;
      case 'y':
        layout.YearOffset = OffsetCount;
        layout.LongYear = FALSE;
        break;
      case 'Y':
        layout.YearOffset = OffsetCount;
        layout.LongYear = TRUE;
        break;
      default:
        SayLine("Error im CFG-File ! Falsches Zeichen nach '%' !");
        return false;
    }
    OffsetCount += 2;
    ++i;
  }
  return true;
}
