#include "tests/native/NativeLog.h"

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "logging/QvZrbLog.h"
#include "tests/ProcessLogLines.h"
#include "tests/native/WindowsPrintf.h"

namespace native_log {
namespace {

// The threshold the Windows tests' capturing logger opens with.
constexpr int kCapturedLevel = QvZrbLogging::LogLevelVerbose;

struct Capture {
    std::mutex mutex;
    std::vector<std::string> lines;
};

Capture& Lines() {
    static Capture* capture = new Capture;  // outlives static destructors that still log
    return *capture;
}

void Keep(int level, const char* tag, const std::string& message) {
    if (level > kCapturedLevel) return;
    std::string line = Line(level, tag, message);
    Capture& capture = Lines();
    std::lock_guard<std::mutex> guard(capture.mutex);
    capture.lines.push_back(std::move(line));
}

}  // namespace

const char* LevelMark(int level) {
    switch (level) {
        case QvZrbLogging::LogLevelFatal: return "*F";
        case QvZrbLogging::LogLevelError: return "*E";
        case QvZrbLogging::LogLevelWarning: return ".W";
        case QvZrbLogging::LogLevelInfo: return " I";
        case QvZrbLogging::LogLevelDebug: return " D";
        case QvZrbLogging::LogLevelVerbose: return " V";
        default: return "  ";
    }
}

std::string Line(int level, const char* tag, const std::string& message) {
    std::string line = std::string(LevelMark(level)) + ": ";
    if (tag && *tag) line += std::string(tag) + ": ";
    return line + message;
}

}  // namespace native_log

namespace testing_support {

void ClearProcessLog() {
    native_log::Capture& capture = native_log::Lines();
    std::lock_guard<std::mutex> guard(capture.mutex);
    capture.lines.clear();
}

std::vector<std::string> ProcessLogMessages() {
    native_log::Capture& capture = native_log::Lines();
    std::lock_guard<std::mutex> guard(capture.mutex);
    return capture.lines;
}

}  // namespace testing_support

void QvZrbLogTagW(int level, const char* tag, const wchar_t* format, ...) {
    if (level > native_log::kCapturedLevel) return;
    va_list args;
    va_start(args, format);
    std::string message = native_log::FormatWindowsPrintf(format, args);
    va_end(args);
    native_log::Keep(level, tag, message);
}

void QvZrbLogTagA(int level, const char* tag, const char* format, ...) {
    if (level > native_log::kCapturedLevel) return;
    va_list args;
    va_start(args, format);
    std::string message = native_log::FormatWindowsPrintf(format, args);
    va_end(args);
    native_log::Keep(level, tag, message);
}

void QvZrbLogW(int level, const wchar_t* format, ...) {
    if (level > native_log::kCapturedLevel) return;
    va_list args;
    va_start(args, format);
    std::string message = native_log::FormatWindowsPrintf(format, args);
    va_end(args);
    native_log::Keep(level, nullptr, message);
}

void QvZrbLogA(int level, const char* format, ...) {
    if (level > native_log::kCapturedLevel) return;
    va_list args;
    va_start(args, format);
    std::string message = native_log::FormatWindowsPrintf(format, args);
    va_end(args);
    native_log::Keep(level, nullptr, message);
}

bool QvZrbLogIsEnabled(int level) { return level <= native_log::kCapturedLevel; }
