#include "logging/QvZrbLog.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "logging/Logger.h"

// The formatting entry points check the level before they touch their argument list, so that a
// suppressed call costs a read of the clock, two atomic loads and a comparison (the logger's
// quick check), with no virtual call; the message path checks again, which is what it costs a
// written line.

namespace {

// The accessor's answer, kept: the process-wide logger lives until module unload, and a call of
// the accessor (with its check of the static's initialisation) would cost a suppressed call
// about as much as the level check itself.
std::atomic<QvZrbLogging::Logger*> processLogger{nullptr};

QvZrbLogging::Logger* ProcessLogger() {
    QvZrbLogging::Logger* logger = processLogger.load(std::memory_order_acquire);
    if (logger == nullptr) {
        logger = QvZrbLogGetLogger();
        processLogger.store(logger, std::memory_order_release);
    }
    return logger;
}

bool Suppressed(QvZrbLogging::Logger* logger, int level) { return logger->IsSuppressedQuick(level, &GetTickCount64); }

}  // namespace

void QvZrbLogOpenNsW(const wchar_t* nameSpace, const wchar_t* product, const wchar_t* component, int level,
                     std::uint32_t flags) {
    ProcessLogger()->OpenW(nameSpace, product, component, level, flags);
}

void QvZrbLogOpenNsA(const char* nameSpace, const char* product, const char* component, int level,
                     std::uint32_t flags) {
    ProcessLogger()->OpenA(nameSpace, product, component, level, flags);
}

void QvZrbLogOpenW(const wchar_t* product, const wchar_t* component, int level, std::uint32_t flags) {
    ProcessLogger()->OpenW(nullptr, product, component, level, flags);
}

void QvZrbLogOpenA(const char* product, const char* component, int level, std::uint32_t flags) {
    ProcessLogger()->OpenA(nullptr, product, component, level, flags);
}

void QvZrbLogTagW(int level, const char* tag, const wchar_t* format, ...) {
    QvZrbLogging::Logger* logger = ProcessLogger();
    if (Suppressed(logger, level)) return;
    va_list args;
    va_start(args, format);
    logger->LogVW(level, tag, format, args);
    va_end(args);
}

void QvZrbLogTagA(int level, const char* tag, const char* format, ...) {
    QvZrbLogging::Logger* logger = ProcessLogger();
    if (Suppressed(logger, level)) return;
    va_list args;
    va_start(args, format);
    logger->LogVA(level, tag, format, args);
    va_end(args);
}

void QvZrbLogW(int level, const wchar_t* format, ...) {
    QvZrbLogging::Logger* logger = ProcessLogger();
    if (Suppressed(logger, level)) return;
    va_list args;
    va_start(args, format);
    logger->LogVW(level, nullptr, format, args);
    va_end(args);
}

void QvZrbLogA(int level, const char* format, ...) {
    QvZrbLogging::Logger* logger = ProcessLogger();
    if (Suppressed(logger, level)) return;
    va_list args;
    va_start(args, format);
    logger->LogVA(level, nullptr, format, args);
    va_end(args);
}

bool QvZrbLogIsEnabled(int level) { return ProcessLogger()->IsEnabled(level); }

void QvZrbLogClose() { ProcessLogger()->Close(); }

void QvZrbLogFlush() { ProcessLogger()->Flush(); }
