// The cause of a failed file operation in words, for the detail lines of
// the messages: the common causes in German, any other by the system's
// text.
#pragma once

#include <string>
#include <string_view>

// The cause for the error number `error` (an errno value).
std::string CauseOf(int error);

// "<path>: <cause>", the detail of a message about a file.
std::string FileDetail(std::string_view path, int error);
