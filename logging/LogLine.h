#pragma once
// The layout of a log line: the tag prefix and the line itself. Pure functions with no platform
// dependency; the caller reads the clock and the ids and chooses the formatter.
#include <cstddef>
#include <string>

namespace QvZrbLogging {

// A calendar time with milliseconds, as a line shows it.
struct LogTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// A formatter of the printf family for a buffer of `size` characters. For a buffer too small
// it may follow either rule: the Windows runtime's (-1, or `size` without a terminator when the
// text fills the buffer exactly) or standard C's (the length it would need).
using LineFormatter = int (*)(char* buffer, std::size_t size, const char* format, ...);

// Whether a formatter's result means that the whole text and its terminator are in a buffer of
// `size` characters, under either rule.
bool FormatterFits(int result, std::size_t size);

// The prefix that a tag (the calling function's name as the compiler gives it) puts before the
// message: empty for a null or empty tag; otherwise the tag without a leading
// "`anonymous-namespace'", a lambda's generated name cut to "<lambda>", and ": ".
std::string LogTagPrefix(const char* tag);

// One finished line: "YYYY-MM-DD hh:mm:ss.mmm [pppp.tttt] <mark>: <prefix><message>" and CR LF,
// the ids in lower-case hexadecimal of at least four digits. Empty when the formatter's text
// does not fit the line's buffer (the prefix, the message and 64 characters) or is empty.
std::string FormatLogLine(const LogTime& time, unsigned processId, unsigned threadId, const char* mark,
                          const std::string& prefix, const char* message, LineFormatter formatter);

}  // namespace QvZrbLogging
