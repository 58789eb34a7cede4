#pragma once
#include <cstdint>

namespace QvZrbLogging {

// Smaller is more severe; a line is written when its level is at most the threshold.
enum LogLevel : int {
    LogLevelFatal = 1,
    LogLevelError = 2,
    LogLevelWarning = 3,
    LogLevelInfo = 4,
    LogLevelDebug = 5,
    LogLevelVerbose = 6,
};

// Open flags, kept by the logger and its file context.
enum LogFlag : std::uint32_t {
    LogFlagPrivateMutex = 0x01,
    LogFlagDebugMarkerLines = 0x02,
    LogFlagDeferredStart = 0x04,
    LogFlagUserSuffix = 0x08,
    LogFlagUtc = 0x10,
    LogFlagAdminOnlyAcl = 0x20,
};

}  // namespace QvZrbLogging
