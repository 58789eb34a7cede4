// The process-wide logger. Kept in a file of its own so that a test program can link its own
// accessor (a logger with an in-memory file context) in place of this one.
#include "logging/LoggerWin.h"
#include "logging/QvZrbLog.h"

QvZrbLogging::Logger* QvZrbLogGetLogger() {
    // Built on first use, destroyed at module unload after everything constructed later.
    static QvZrbLogging::LoggerWin logger;
    return &logger;
}
