// The cause of a failed file operation in words, for the detail lines of
// the messages: the common causes in German, any other by the system's
// text.
#pragma once

#include <string>
#include <string_view>

// The words for a file that is not the one read any more (ESTALE), and for
// one that was cut short while it was read (ENODATA): causes that the
// program also finds itself, without an errno.
inline constexpr std::string_view kCauseNotTheFileRead =
    "ist nicht mehr die Datei, die gelesen wurde";
inline constexpr std::string_view kCauseCutShort = "wurde während des Lesens gekürzt";
// The words for a full disk (ENOSPC, EDQUOT), which the program also meets
// as a write that reaches a file only in part.
inline constexpr std::string_view kCauseDiskFull = "Datenträger voll";

// The cause for the error number `error` (an errno value).
std::string CauseOf(int error);

// "<path>: <cause>", the detail of a message about a file.
std::string FileDetail(std::string_view path, int error);

// Whether `error` says that the run lacks a permission (EACCES, EPERM).
bool IsPermissionError(int error);

// The cause for a permission that the run lacks on `what` ("das LogFile",
// ...), whose owner is `owner` (a user name, or the user id): that it is
// the owner's and the run lacks the right, and who would have it; for a
// run of the owner itself (`owners_run`), that the mode `permissions`
// forbids it.
std::string PermissionCause(std::string_view what, std::string_view owner, bool owners_run,
                            unsigned permissions);
