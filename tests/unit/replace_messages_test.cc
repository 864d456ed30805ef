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
// The umlaut is written "ü" here and "ue" in the next text. The comparison is exact, so the two
// spellings must not be made alike.
const std::string kMsgWorkNotClosed = "Fehler beim Schliessen des gekürzten LogFiles ! Abbruch ...";
const std::string kMsgReplaceFailed = "Fehler beim Schreiben des gekuerzten LogFiles ! Abbruch ...";

// The place alone does not settle the report. A failure at kLog has the same message for
// kUnchanged and kPending, but the result is kReplaceFailed for the first and kLogPartlyWritten
// for the second, where the log was already touched.
TEST(ReplaceMessages, EachPlaceAndOutcomeHasItsMessageFileAndResult) {
  const struct {
    ReplaceOutcome outcome;
    FailurePlace place;
    std::string message;
    bool names_work_file;
    trim::TrimResult result;
  } cases[] = {
      {ReplaceOutcome::kUnchanged, FailurePlace::kLog, kMsgReplaceFailed, false,
       trim::TrimResult::kReplaceFailed},
      {ReplaceOutcome::kUnchanged, FailurePlace::kReadingLog, kMsgReadFailed, false,
       trim::TrimResult::kLogReadFailed},
      {ReplaceOutcome::kUnchanged, FailurePlace::kWorkFile, kMsgWorkNotClosed, true,
       trim::TrimResult::kWorkFileNotClosed},
      {ReplaceOutcome::kPending, FailurePlace::kLog, kMsgReplaceFailed, false,
       trim::TrimResult::kLogPartlyWritten},
      {ReplaceOutcome::kUnchanged, FailurePlace::kArchive,
       "Fehler beim Schreiben des Archivs ! Abbruch ...", false, trim::TrimResult::kArchiveFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.outcome) << "/" << static_cast<int>(c.place));
    // Cause and errno are the same for every row, so a difference between reports can only come
    // from the outcome and the place.
    const trim::ReplaceReport report =
        trim::ReportOf(c.outcome, {FailureCause::kSystemCall, c.place, EIO});
    EXPECT_EQ(std::string(report.message), c.message);
    EXPECT_EQ(report.names_work_file, c.names_work_file);
    // The table has no column for this flag, as it follows from the place: it must be set for
    // kArchive and for no other place listed. With neither flag set, the detail line is not about
    // the work file or the archive.
    EXPECT_EQ(report.names_archive, c.place == FailurePlace::kArchive);
    EXPECT_EQ(report.result, c.result);
  }
}

// Only kSystemCall takes its words from the errno, and an errno of 0 gives "Ursache unbekannt".
// The other causes carry 0 as well but have words of their own, so the cause must be looked at
// before the errno.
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
      {{FailureCause::kBadRequest, FailurePlace::kLog, 0}, common::CauseOf(EINVAL)},
      {{FailureCause::kArchiveForeignLink, FailurePlace::kArchive, 0},
       "symbolischer Verweis eines anderen Benutzers, wird nicht verfolgt"},
      {{FailureCause::kArchiveManyNames, FailurePlace::kArchive, 0},
       "hat mehrere Namen (harte Links)"},
      {{FailureCause::kArchiveNotAllowed, FailurePlace::kArchive, 0},
       "ist das LogFile, das Temp-File oder die Aufzeichnung"},
      {{FailureCause::kArchiveIsOtherLog, FailurePlace::kArchive, 0},
       "ist ein anderes LogFile der Konfiguration"},
      {{FailureCause::kCompressorFailed, FailurePlace::kArchive, 0}, "Komprimieren fehlgeschlagen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(trim::CauseText(c.failure), c.words);
  }
  // The same words as the errno values that stood for these causes.
  EXPECT_EQ(trim::CauseText({FailureCause::kLogReplaced, FailurePlace::kLog, 0}),
            common::CauseOf(ESTALE));
  // The table above fixes the words as literals, and these checks tie them to common::CauseOf.
  // Changing the words on one side alone therefore fails here, even if the table is changed along
  // with it.
  EXPECT_EQ(trim::CauseText({FailureCause::kLogCutShort, FailurePlace::kLog, 0}),
            common::CauseOf(ENODATA));
  EXPECT_EQ(trim::CauseText({FailureCause::kAppendCutShort, FailurePlace::kLog, 0}),
            common::CauseOf(ENOSPC));
  // This constant is not reached through CauseText, so it needs its own check against the words
  // for EEXIST.
  EXPECT_EQ(std::string(trim::kCauseEntryInTheWay), common::CauseOf(EEXIST));
}

}  // namespace
