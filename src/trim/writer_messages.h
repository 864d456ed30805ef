// The job's message for a log that another process holds open for writing
// without O_APPEND (trim/writer_look.h), which the job therefore does not
// cut: such a writer would go on at its old offset and fill the shortened
// log with NUL bytes up to there. It prints to the console
// (common/console.h).
#pragma once

#include <string_view>
#include <vector>

#include "platform/open_writers.h"

// "LogFile ist ohne O_APPEND zum Schreiben geöffnet, Kürzen hinterließe
// Nullbytes ! Abbruch ...", then the detail line: the log's path, the
// writers as "PID <pid> (<command>)" (at most five, then "und N weitere";
// a control byte of a command name as '?') and the remedy.
void SayWritersWithoutAppend(std::string_view log_path,
                             const std::vector<os::ProcessName>& writers);
