// How the job words a failed replacement of the log
// (trim/replace_messages.h): for every place and cause, the message, the
// file of the detail line, the entry's result and the cause's words, as
// the program printed them when the causes were errno values.
#include "trim/replace_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/failure_cause.h"

namespace {

using rewrite::FailureCause;
using rewrite::FailurePlace;
using rewrite::ReplaceOutcome;
using rewrite::RewriteFailure;

const std::string kMsgReadFailed = "Fehler beim Lesen des LogFiles ! Abbruch ...";
const std::string kMsgWorkNotClosed = "Fehler beim Schliessen des gekürzten LogFiles ! Abbruch ...";
const std::string kMsgReplaceFailed = "Fehler beim Schreiben des gekuerzten LogFiles ! Abbruch ...";

TEST(ReplaceMessages, EachPlaceAndOutcomeHasItsMessageFileAndResult) {
  const struct {
    ReplaceOutcome outcome;
    FailurePlace place;
    std::string message;
    bool names_work_file;
    TrimResult result;
  } cases[] = {
      {ReplaceOutcome::kUnchanged, FailurePlace::kLog, kMsgReplaceFailed, false,
       TrimResult::kReplaceFailed},
      {ReplaceOutcome::kUnchanged, FailurePlace::kReadingLog, kMsgReadFailed, false,
       TrimResult::kLogReadFailed},
      {ReplaceOutcome::kUnchanged, FailurePlace::kWorkFile, kMsgWorkNotClosed, true,
       TrimResult::kWorkFileNotClosed},
      {ReplaceOutcome::kPending, FailurePlace::kLog, kMsgReplaceFailed, false,
       TrimResult::kLogPartlyWritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.outcome) << "/" << static_cast<int>(c.place));
    const ReplaceReport report = ReportOf(c.outcome, {FailureCause::kSystemCall, c.place, EIO});
    EXPECT_EQ(std::string(report.message), c.message);
    EXPECT_EQ(report.names_work_file, c.names_work_file);
    EXPECT_EQ(report.result, c.result);
  }
}

TEST(ReplaceMessages, EachCauseHasTheWordsOfItsFormerErrno) {
  const struct {
    RewriteFailure failure;
    std::string words;
  } cases[] = {
      {{FailureCause::kSystemCall, FailurePlace::kLog, EIO}, "Ein-/Ausgabefehler"},
      {{FailureCause::kSystemCall, FailurePlace::kWorkFile, ENOSPC}, "Datenträger voll"},
      {{FailureCause::kSystemCall, FailurePlace::kLog, 0}, "Ursache unbekannt"},
      {{FailureCause::kLogReplaced, FailurePlace::kLog, 0},
       "ist nicht mehr die Datei, die gelesen wurde"},
      {{FailureCause::kWorkFileReplaced, FailurePlace::kLog, 0},
       "ist nicht mehr die Datei, die gelesen wurde"},
      {{FailureCause::kLogCutShort, FailurePlace::kLog, 0}, "wurde während des Lesens gekürzt"},
      {{FailureCause::kAppendCutShort, FailurePlace::kLog, 0}, "Datenträger voll"},
      {{FailureCause::kWritersNeverPaused, FailurePlace::kLog, 0},
       "Schreiber ließen das LogFile nie lange genug in Ruhe"},
      {{FailureCause::kBadRequest, FailurePlace::kLog, 0}, CauseOf(EINVAL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(CauseText(c.failure), c.words);
  }
  // The same words as the errno values that stood for these causes.
  EXPECT_EQ(CauseText({FailureCause::kLogReplaced, FailurePlace::kLog, 0}), CauseOf(ESTALE));
  EXPECT_EQ(CauseText({FailureCause::kLogCutShort, FailurePlace::kLog, 0}), CauseOf(ENODATA));
  EXPECT_EQ(CauseText({FailureCause::kAppendCutShort, FailurePlace::kLog, 0}), CauseOf(ENOSPC));
  EXPECT_EQ(std::string(kCauseEntryInTheWay), CauseOf(EEXIST));
}

}  // namespace
