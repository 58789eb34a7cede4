/*
 * Supplies the process-wide logger for test programs, with one shared store in memory in place of
 * a file. ProcessLog gets the logger before it hands out the store, so the first use opens the
 * log. Clearing and reading the lines both lock the store's mutex.
 */
#include "logging/tests/CapturedProcessLog.h"

#include "logging/LogLevels.h"
#include "logging/QvZrbLog.h"

namespace testing_support {
namespace {
CapturedLog& Storage() {
    static CapturedLog* log = new CapturedLog;  // outlives the logger's auto-close at exit
    return *log;
}
}  // namespace

CapturedLog& ProcessLog() {
    QvZrbLogGetLogger();
    return Storage();
}

void ClearProcessLog() {
    CapturedLog& log = ProcessLog();
    std::lock_guard<std::mutex> guard(log.mutex);
    log.lines.clear();
}

std::vector<std::string> ProcessLogMessages() {
    std::vector<std::string> result;
    for (const std::string& line : ProcessLog().Lines()) {
        // A bare line break has no "] " and is skipped; "[1f3c.0a44]  I: Version\r\n" gives " I:
        // Version".
        std::size_t at = line.find("] ");
        if (at == std::string::npos || line.find("***  LOG") != std::string::npos) continue;
        std::string text = line.substr(at + 2);
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
        result.push_back(text);
    }
    return result;
}

}  // namespace testing_support

QvZrbLogging::Logger* QvZrbLogGetLogger() {
    // Uses Storage, because ProcessLog would re-enter this function during the static's
    // initialisation.
    static testing_support::CapturingLogger logger(testing_support::Storage());
    static bool opened = [] {
        logger.OpenW(nullptr, L"Test", L"test", QvZrbLogging::LogLevelVerbose, 0);
        testing_support::Storage().configuredLevel = QvZrbLogging::LogLevelVerbose;
        return true;
    }();
    (void)opened;
    return &logger;
}
