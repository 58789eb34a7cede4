/*
 * Gives the base logger its default level checks, marks and variadic calls. LogA and LogW wrap
 * their arguments in a va_list and pass it, without a tag, to the derived class's LogVA and LogVW.
 */
#include "logging/Logger.h"

#include "logging/LogLevels.h"

namespace QvZrbLogging {

Logger::~Logger() = default;

// Asks the virtual IsSuppressed, so an override that refreshes the threshold governs this answer
// too.
bool Logger::IsEnabled(int level) { return !IsSuppressed(level); }

// A level equal to the threshold is not suppressed.
bool Logger::IsSuppressed(int level) { return level > threshold.load(std::memory_order_relaxed); }

const char* Logger::LevelMark(int level) {
    switch (level) {
        case LogLevelFatal: return "*F";
        case LogLevelError: return "*E";
        case LogLevelWarning: return ".W";
        case LogLevelInfo: return " I";
        case LogLevelDebug: return " D";
        case LogLevelVerbose: return " V";
        default: return "  ";
    }
}

int Logger::MarkerLineLevel(std::uint32_t flags) {
    return (flags & LogFlagDebugMarkerLines) ? LogLevelDebug : LogLevelInfo;
}

void Logger::LogA(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogVA(level, nullptr, format, args);
    va_end(args);
}

void Logger::LogW(int level, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogVW(level, nullptr, format, args);
    va_end(args);
}

}  // namespace QvZrbLogging
