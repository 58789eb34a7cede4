#pragma once
#include <cstdint>

#include "logging/LogLevels.h"

namespace QvZrbLogging {
class Logger;
}

// Entry points of the logging library. None reports an error or throws; every call may come
// from any thread. Formats follow the platform printf family: in a UTF-16 format %s is a UTF-16
// text and %hs a narrow one. Narrow arguments are UTF-8; the text of string and character
// arguments is written with its control characters as escapes (LogMessageFormat.h).
QvZrbLogging::Logger* QvZrbLogGetLogger();

void QvZrbLogOpenNsW(const wchar_t* nameSpace, const wchar_t* product, const wchar_t* component, int level,
                     std::uint32_t flags);
void QvZrbLogOpenNsA(const char* nameSpace, const char* product, const char* component, int level, std::uint32_t flags);
void QvZrbLogOpenW(const wchar_t* product, const wchar_t* component, int level, std::uint32_t flags);
void QvZrbLogOpenA(const char* product, const char* component, int level, std::uint32_t flags);
void QvZrbLogTagW(int level, const char* tag, const wchar_t* format, ...);
void QvZrbLogTagA(int level, const char* tag, const char* format, ...);
void QvZrbLogW(int level, const wchar_t* format, ...);
void QvZrbLogA(int level, const char* format, ...);
bool QvZrbLogIsEnabled(int level);
void QvZrbLogClose();
void QvZrbLogFlush();
