#pragma once
// The moment the line layout tests write, 2020-10-15 09:04:07.118, and the lines it gives: the
// portable layout (LogLineTest.cpp) and the Windows logger's own (LoggerMessagePathTest.cpp) both
// write exactly these. Portable: the Windows form of the moment only where there is Windows.
#ifdef _WIN32
#include <windows.h>
#endif

#include "logging/LogLine.h"

namespace logging_tests {

inline QvZrbLogging::LogTime ExampleTime() {
    QvZrbLogging::LogTime time;
    time.year = 2020;
    time.month = 10;
    time.day = 15;
    time.hour = 9;
    time.minute = 4;
    time.second = 7;
    time.millisecond = 118;
    return time;
}

#ifdef _WIN32
// The same moment as the system's clock gives it (a Thursday).
inline SYSTEMTIME ExampleSystemTime() {
    const QvZrbLogging::LogTime time = ExampleTime();
    const auto word = [](int value) { return static_cast<WORD>(value); };
    return {word(time.year),   word(time.month),      4, word(time.day), word(time.hour), word(time.minute),
            word(time.second), word(time.millisecond)};
}
#endif

// A line of the moment: the ids of four and of eight digits, with a tag prefix and with none.
struct ExampleLine {
    unsigned processId;
    unsigned threadId;
    const char* mark;
    const char* prefix;
    const char* message;
    const char* line;
};
constexpr ExampleLine kExampleLines[] = {
    {0x1f3c, 0xa44, " I", "KIV2DNS::KIV2DNS: ", "Version",
     "2020-10-15 09:04:07.118 [1f3c.0a44]  I: KIV2DNS::KIV2DNS: Version\r\n"},
    {0xffffffffu, 0x12345678u, "*E", "", "", "2020-10-15 09:04:07.118 [ffffffff.12345678] *E: \r\n"},
};

}  // namespace logging_tests
