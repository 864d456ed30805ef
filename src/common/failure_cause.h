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
