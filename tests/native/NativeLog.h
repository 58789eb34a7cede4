#pragma once
// The native logging stand-in: the project's logging entry points (logging/QvZrbLog.h) for the
// native check build, where the Windows logger does not exist. A line is kept in memory as
// "<mark>: <tag>: <message>", the form testing_support::ProcessLogMessages gives on Windows
// (tests/ProcessLogLines.h), with the message formatted by the Windows printf rule
// (WindowsPrintf.h). It stands in for the logger for the code under test only: it is linked into
// native test and fuzz programs, never into the plug-in.
//
// Like the capturing logger of the Windows tests it keeps every line of level 6 and below. The
// tag is written as given (the logger's tag-prefix rules are the logger's own business).
#include <string>

namespace native_log {

// The two-character mark of a level, as the logger writes it.
const char* LevelMark(int level);

// "<mark>: <tag>: <message>", or "<mark>: <message>" for a null or empty tag.
std::string Line(int level, const char* tag, const std::string& message);

}  // namespace native_log
