/*
 * Formats each log call and keeps the resulting line in one process-wide list that tests read and
 * clear. The four variadic entry points drop levels above the threshold and pass their arguments
 * to Log, which formats the message and hands it to Keep. Keep adds the mark and tag and appends
 * the line under the mutex that the reading and clearing functions also take.
 */
#include "tests/native/NativeLog.h"

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "logging/LogLine.h"
#include "logging/LogText.h"
#include "logging/QvZrbLog.h"
#include "tests/native/WindowsPrintf.h"
#include "tests/support/ProcessLogLines.h"

namespace native_log {
namespace {

// The threshold the Windows tests' capturing logger opens with.
constexpr int kCapturedLevel = QvZrbLogging::LogLevelVerbose;

// The lines are read and written only with the mutex held.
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
    // Built before the lock is taken, so other threads wait only for the append.
    std::string line = Line(level, tag, message);
    Capture& capture = Lines();
    std::lock_guard<std::mutex> guard(capture.mutex);
    capture.lines.push_back(std::move(line));
}

// The logger's own line in place of a message longer than its limit.
std::string TooLargeLine(const char* format) {
    std::string line = "QV_ZRB_LOG failure: too large message. Format: ";
    // Escaping turns line breaks in the format into visible text, so the entry stays one line.
    QvZrbLogging::AppendUtf8Text(line, format, std::char_traits<char>::length(format),
                                 QvZrbLogging::ControlCharacters::Escape);
    return line;
}

std::string TooLargeLine(const wchar_t* format) {
    std::string line = "QV_ZRB_LOG failure: too large message. Format: ";
    QvZrbLogging::AppendWideText(line, format, std::char_traits<wchar_t>::length(format),
                                 QvZrbLogging::ControlCharacters::Escape);
    return line;
}

// A null format skips the formatter and keeps an empty message under its tag. A message over the
// limit is dropped whole and replaced by an error-level line with no tag, whatever the call's
// level: "%s" with 70,000 characters gives "*E: QV_ZRB_LOG failure: too large message. Format:
// %s".
template <typename Char>
void Log(int level, const char* tag, const Char* format, va_list args) {
    std::string message;
    if (format != nullptr && !FormatWindowsPrintf(message, format, args)) {
        Keep(QvZrbLogging::LogLevelError, nullptr, TooLargeLine(format));
        return;
    }
    Keep(level, tag, message);
}

}  // namespace

// Each mark is two characters, blanks for a level without a name such as 0, so that the text after
// it starts in the same column.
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
    return std::string(LevelMark(level)) + ": " + QvZrbLogging::LogTagPrefix(tag) + message;
}

}  // namespace native_log

namespace testing_support {

void ClearProcessLog() {
    native_log::Capture& capture = native_log::Lines();
    std::lock_guard<std::mutex> guard(capture.mutex);
    capture.lines.clear();
}

// The copy is made while the lock is held, so later log calls do not change what a test compares.
std::vector<std::string> ProcessLogMessages() {
    native_log::Capture& capture = native_log::Lines();
    std::lock_guard<std::mutex> guard(capture.mutex);
    return capture.lines;
}

}  // namespace testing_support

// The level is tested first, so a dropped call neither reads nor formats its arguments. Log uses
// up args, after which only va_end may touch it.
void QvZrbLogTagW(int level, const char* tag, const wchar_t* format, ...) {
    if (level > native_log::kCapturedLevel) return;
    va_list args;
    va_start(args, format);
    native_log::Log(level, tag, format, args);
    va_end(args);
}

void QvZrbLogTagA(int level, const char* tag, const char* format, ...) {
    if (level > native_log::kCapturedLevel) return;
    va_list args;
    va_start(args, format);
    native_log::Log(level, tag, format, args);
    va_end(args);
}

void QvZrbLogW(int level, const wchar_t* format, ...) {
    if (level > native_log::kCapturedLevel) return;
    va_list args;
    va_start(args, format);
    native_log::Log(level, nullptr, format, args);
    va_end(args);
}

void QvZrbLogA(int level, const char* format, ...) {
    if (level > native_log::kCapturedLevel) return;
    va_list args;
    va_start(args, format);
    native_log::Log(level, nullptr, format, args);
    va_end(args);
}

// Makes the same comparison as the entry points, so a caller that asks first skips exactly the
// lines they would drop.
bool QvZrbLogIsEnabled(int level) { return level <= native_log::kCapturedLevel; }
