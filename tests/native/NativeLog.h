#pragma once
// The native logging stand-in: the project's logging entry points (logging/QvZrbLog.h) for the
// native check build, where the Windows logger does not exist. A line is kept in memory as
// "<mark>: <tag>: <message>", the form testing_support::ProcessLogMessages gives on Windows
// (tests/support/ProcessLogLines.h), with the message formatted by the Windows printf rule
// (WindowsPrintf.h). It stands in for the logger for the code under test only: it is linked into
// native test and fuzz programs, never into the plug-in.
//
// Like the capturing logger of the Windows tests it keeps every line of level 6 and below. The
// tag prefix and the message are made by the logger's own pure functions (logging/LogLine.h,
// logging/LogMessageFormat.h), so a kept line shows what the Windows logger would write.
#include <string>

namespace native_log {

// The two-character mark of a level, as the logger writes it.
const char* LevelMark(int level);

// "<mark>: <tag prefix><message>": "<mark>: <tag>: <message>" for an ordinary tag,
// "<mark>: <message>" for a null or empty one.
std::string Line(int level, const char* tag, const std::string& message);

}  // namespace native_log
