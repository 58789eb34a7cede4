#include "logging/QvZrbLog.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "base/LastErrorKeeper.h"
#include "logging/Logger.h"

// The formatting entry points check the level before they touch their argument list, so that a
// suppressed call costs a read of the clock, two atomic loads and a comparison (the logger's
// quick check), with no virtual call; the message path checks again, which is what it costs a
// written line.
//
// No entry point lets an exception out: whatever the logger cannot do for want of memory is lost,
// and the caller's last-error code survives it.

namespace {

// The accessor's answer, kept: the process-wide logger lives until module unload, and a call of
// the accessor (with its check of the static's initialisation) would cost a suppressed call
// about as much as the level check itself.
std::atomic<QvZrbLogging::Logger*> processLogger{nullptr};

// Null when the logger cannot be made (its thread-safe construction needs a lock of the runtime,
// which may fail for want of memory); the next call tries again.
[[gnu::noinline]] QvZrbLogging::Logger* FirstProcessLogger() {
    const qv::base::LastErrorKeeper keeper;
    QvZrbLogging::Logger* logger = nullptr;
    try {
        logger = QvZrbLogGetLogger();
    } catch (...) {
        return nullptr;
    }
    processLogger.store(logger, std::memory_order_release);
    return logger;
}

QvZrbLogging::Logger* ProcessLogger() {
    QvZrbLogging::Logger* logger = processLogger.load(std::memory_order_acquire);
    return logger != nullptr ? logger : FirstProcessLogger();
}

// A level check that fails suppresses the line. Inlined: the quick check is the whole cost of a
// suppressed call.
[[gnu::always_inline]] inline bool Suppressed(QvZrbLogging::Logger* logger, int level) {
    try {
        return logger->IsSuppressedQuick(level, &GetTickCount64);
    } catch (...) {
        return true;
    }
}

void Forward(QvZrbLogging::Logger* logger, int level, const char* tag, const wchar_t* format, va_list args) {
    try {
        logger->LogVW(level, tag, format, args);
    } catch (...) {}
}

void Forward(QvZrbLogging::Logger* logger, int level, const char* tag, const char* format, va_list args) {
    try {
        logger->LogVA(level, tag, format, args);
    } catch (...) {}
}

// Runs `call` on the process-wide logger, if there is one.
template <typename Call>
void WithLogger(Call call) {
    try {
        if (QvZrbLogging::Logger* logger = ProcessLogger()) call(logger);
    } catch (...) {}
}

}  // namespace

void QvZrbLogOpenNsW(const wchar_t* nameSpace, const wchar_t* product, const wchar_t* component, int level,
                     std::uint32_t flags) {
    WithLogger([&](QvZrbLogging::Logger* logger) { logger->OpenW(nameSpace, product, component, level, flags); });
}

void QvZrbLogOpenNsA(const char* nameSpace, const char* product, const char* component, int level,
                     std::uint32_t flags) {
    WithLogger([&](QvZrbLogging::Logger* logger) { logger->OpenA(nameSpace, product, component, level, flags); });
}

void QvZrbLogOpenW(const wchar_t* product, const wchar_t* component, int level, std::uint32_t flags) {
    WithLogger([&](QvZrbLogging::Logger* logger) { logger->OpenW(nullptr, product, component, level, flags); });
}

void QvZrbLogOpenA(const char* product, const char* component, int level, std::uint32_t flags) {
    WithLogger([&](QvZrbLogging::Logger* logger) { logger->OpenA(nullptr, product, component, level, flags); });
}

void QvZrbLogTagW(int level, const char* tag, const wchar_t* format, ...) {
    QvZrbLogging::Logger* logger = ProcessLogger();
    if (logger == nullptr || Suppressed(logger, level)) return;
    va_list args;
    va_start(args, format);
    Forward(logger, level, tag, format, args);
    va_end(args);
}

void QvZrbLogTagA(int level, const char* tag, const char* format, ...) {
    QvZrbLogging::Logger* logger = ProcessLogger();
    if (logger == nullptr || Suppressed(logger, level)) return;
    va_list args;
    va_start(args, format);
    Forward(logger, level, tag, format, args);
    va_end(args);
}

void QvZrbLogW(int level, const wchar_t* format, ...) {
    QvZrbLogging::Logger* logger = ProcessLogger();
    if (logger == nullptr || Suppressed(logger, level)) return;
    va_list args;
    va_start(args, format);
    Forward(logger, level, nullptr, format, args);
    va_end(args);
}

void QvZrbLogA(int level, const char* format, ...) {
    QvZrbLogging::Logger* logger = ProcessLogger();
    if (logger == nullptr || Suppressed(logger, level)) return;
    va_list args;
    va_start(args, format);
    Forward(logger, level, nullptr, format, args);
    va_end(args);
}

bool QvZrbLogIsEnabled(int level) {
    bool enabled = false;
    WithLogger([&](QvZrbLogging::Logger* logger) { enabled = logger->IsEnabled(level); });
    return enabled;
}

void QvZrbLogClose() {
    WithLogger([](QvZrbLogging::Logger* logger) { logger->Close(); });
}

void QvZrbLogFlush() {
    WithLogger([](QvZrbLogging::Logger* logger) { logger->Flush(); });
}
