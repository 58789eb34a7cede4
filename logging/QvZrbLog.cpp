#include "logging/QvZrbLog.h"

#include <cstdarg>

#include "logging/Logger.h"

// The formatting entry points check the level before they touch their argument list, so that a
// suppressed call costs the one lock-free level check and no virtual call of the message path;
// the message path checks again, which is what it costs a written line.

void QvZrbLogOpenNsW(const wchar_t* nameSpace, const wchar_t* product, const wchar_t* component, int level,
                     std::uint32_t flags) {
    QvZrbLogGetLogger()->OpenW(nameSpace, product, component, level, flags);
}

void QvZrbLogOpenNsA(const char* nameSpace, const char* product, const char* component, int level,
                     std::uint32_t flags) {
    QvZrbLogGetLogger()->OpenA(nameSpace, product, component, level, flags);
}

void QvZrbLogOpenW(const wchar_t* product, const wchar_t* component, int level, std::uint32_t flags) {
    QvZrbLogGetLogger()->OpenW(nullptr, product, component, level, flags);
}

void QvZrbLogOpenA(const char* product, const char* component, int level, std::uint32_t flags) {
    QvZrbLogGetLogger()->OpenA(nullptr, product, component, level, flags);
}

void QvZrbLogTagW(int level, const char* tag, const wchar_t* format, ...) {
    QvZrbLogging::Logger* logger = QvZrbLogGetLogger();
    if (logger->IsSuppressed(level)) return;
    va_list args;
    va_start(args, format);
    logger->LogVW(level, tag, format, args);
    va_end(args);
}

void QvZrbLogTagA(int level, const char* tag, const char* format, ...) {
    QvZrbLogging::Logger* logger = QvZrbLogGetLogger();
    if (logger->IsSuppressed(level)) return;
    va_list args;
    va_start(args, format);
    logger->LogVA(level, tag, format, args);
    va_end(args);
}

void QvZrbLogW(int level, const wchar_t* format, ...) {
    QvZrbLogging::Logger* logger = QvZrbLogGetLogger();
    if (logger->IsSuppressed(level)) return;
    va_list args;
    va_start(args, format);
    logger->LogVW(level, nullptr, format, args);
    va_end(args);
}

void QvZrbLogA(int level, const char* format, ...) {
    QvZrbLogging::Logger* logger = QvZrbLogGetLogger();
    if (logger->IsSuppressed(level)) return;
    va_list args;
    va_start(args, format);
    logger->LogVA(level, nullptr, format, args);
    va_end(args);
}

bool QvZrbLogIsEnabled(int level) { return QvZrbLogGetLogger()->IsEnabled(level); }

void QvZrbLogClose() { QvZrbLogGetLogger()->Close(); }

void QvZrbLogFlush() { QvZrbLogGetLogger()->Flush(); }
