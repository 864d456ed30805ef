#include "trim/replace_messages.h"

#include <cerrno>

#include "common/failure_cause.h"

namespace trim {

namespace {
constexpr std::string_view kMsgReplaceFailed =
    "Fehler beim Schreiben des gekuerzten LogFiles ! Abbruch ...";
constexpr std::string_view kMsgArchiveFailed = "Fehler beim Schreiben des Archivs ! Abbruch ...";
constexpr std::string_view kCauseArchiveForeignLink =
    "symbolischer Verweis eines anderen Benutzers, wird nicht verfolgt";
constexpr std::string_view kCauseArchiveManyNames = "hat mehrere Namen (harte Links)";
constexpr std::string_view kCauseArchiveNotAllowed =
    "ist das LogFile, das Temp-File oder die Aufzeichnung";
constexpr std::string_view kCauseArchiveIsOtherLog = "ist ein anderes LogFile der Konfiguration";
constexpr std::string_view kCauseArchiveShared =
    "ist auch das Archiv eines LogFiles in einem anderen Verzeichnis";
constexpr std::string_view kCauseCompressorFailed = "Komprimieren fehlgeschlagen";
constexpr std::string_view kCauseWritersNeverPaused =
    "Schreiber ließen das LogFile nie lange genug in Ruhe";
}  // namespace

ReplaceReport ReportOf(rewrite::ReplaceOutcome outcome, const rewrite::RewriteFailure& failure) {
  if (outcome == rewrite::ReplaceOutcome::kPending) {
    // The log is marked; the next run finishes the replacement.
    return {kMsgReplaceFailed, false, TrimResult::kLogPartlyWritten};
  }
  switch (failure.place) {
    case rewrite::FailurePlace::kReadingLog:
      return {kMsgReadFailed, false, TrimResult::kLogReadFailed};
    case rewrite::FailurePlace::kWorkFile:
      // The new content went into the work file only now: its failure is
      // one of the work file, as when the trimmer writes it.
      return {kMsgWorkNotClosed, true, TrimResult::kWorkFileNotClosed};
    case rewrite::FailurePlace::kArchive:
      return {kMsgArchiveFailed, false, TrimResult::kArchiveFailed, true};
    case rewrite::FailurePlace::kLog:
      break;
  }
  return {kMsgReplaceFailed, false, TrimResult::kReplaceFailed};
}

std::string CauseText(const rewrite::RewriteFailure& failure) {
  switch (failure.cause) {
    case rewrite::FailureCause::kSystemCall:
      return common::CauseOf(failure.error);
    case rewrite::FailureCause::kLogReplaced:
    case rewrite::FailureCause::kWorkFileReplaced:
      return std::string(common::kCauseNotTheFileRead);
    case rewrite::FailureCause::kLogCutShort:
      return std::string(common::kCauseCutShort);
    case rewrite::FailureCause::kAppendCutShort:
      return std::string(common::kCauseDiskFull);
    case rewrite::FailureCause::kWritersNeverPaused:
      return std::string(kCauseWritersNeverPaused);
    case rewrite::FailureCause::kArchiveForeignLink:
      return std::string(kCauseArchiveForeignLink);
    case rewrite::FailureCause::kArchiveManyNames:
      return std::string(kCauseArchiveManyNames);
    case rewrite::FailureCause::kArchiveNotAllowed:
      return std::string(kCauseArchiveNotAllowed);
    case rewrite::FailureCause::kArchiveIsOtherLog:
      return std::string(kCauseArchiveIsOtherLog);
    case rewrite::FailureCause::kArchiveShared:
      return std::string(kCauseArchiveShared);
    case rewrite::FailureCause::kCompressorFailed:
      return std::string(kCauseCompressorFailed);
    case rewrite::FailureCause::kBadRequest:
      return common::CauseOf(EINVAL);  // the system's words for an invalid argument
  }
  return common::CauseOf(0);
}

}  // namespace trim
