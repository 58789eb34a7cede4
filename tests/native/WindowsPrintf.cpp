/*
 * Formats printf-style messages by the Windows rules on a standard C runtime. FormatWindowsPrintf
 * gives the whole format to FormatLogMessage together with WindowsRuntimeFormat, which handles one
 * conversion per call. That function takes the conversion apart with Parse, rebuilds it with
 * Written in a form standard C knows, and lets snprintf or vsnprintf print it. Arguments are read
 * strictly in order: width, precision, value.
 */
#include "tests/native/WindowsPrintf.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "logging/LogMessageFormat.h"

namespace native_log {
namespace {

constexpr std::size_t kMessageLimit = 65535;

// A conversion as the message formatter builds it: '%', flags, width ("*" or digits),
// precision (".*" or "." digits), size, type; a '*' takes its value from the arguments first.
struct Spec {
    std::string flags;
    std::string width;
    bool widthStar = false;
    // Kept apart from the digits because a lone "." means precision 0, which differs from no
    // precision.
    bool hasPrecision = false;
    bool precisionStar = false;
    std::string precision;
    std::string size;
    char type = 0;
};

// Expects exactly one conversion, with its type as the last character; whatever stands between the
// precision and that character is the size. "%-8.3I64d" gives flags "-", width "8", precision "3",
// size "I64" and type 'd'.
Spec Parse(const char* p) {
    Spec spec;
    ++p;  // '%'
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') spec.flags += *p++;
    if (*p == '*') {
        spec.widthStar = true;
        ++p;
    }
    while (*p >= '0' && *p <= '9') spec.width += *p++;
    if (*p == '.') {
        spec.hasPrecision = true;
        if (*++p == '*') {
            spec.precisionStar = true;
            ++p;
        }
        while (*p >= '0' && *p <= '9') spec.precision += *p++;
    }
    while (*p != '\0' && p[1] != '\0') spec.size += *p++;
    spec.type = *p;
    return spec;
}

// The Windows runtime's size prefixes in standard C's terms.
std::string StandardSize(const std::string& size) {
    if (size == "I64") return "ll";
    if (size == "I32") return "";
    if (size == "I") return "z";
    return size;
}

// The conversion with its '*' values written in (a negative width is a '-' flag, a negative
// precision none), for the type given.
std::string Written(const Spec& spec, va_list& args, const std::string& size, char type) {
    std::string flags = spec.flags;
    std::string width = spec.width;
    std::string precision = spec.hasPrecision ? "." + spec.precision : std::string();
    if (spec.widthStar) {
        // Reading through the reference moves the caller's list on, so that the value itself comes
        // next. "%*.*d" with -6 and -1 becomes "%-6d".
        const int value = va_arg(args, int);
        if (value < 0) flags += '-';
        // Widened before the negation, since the negative of the smallest int does not fit an int.
        width = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
    }
    if (spec.precisionStar) {
        const int value = va_arg(args, int);
        precision = value < 0 ? std::string() : "." + std::to_string(value);
    }
    return "%" + flags + width + precision + size + type;
}

}  // namespace

int WindowsRuntimeFormat(char* buffer, std::size_t size, const char* text, ...) {
    const Spec spec = Parse(text);
    va_list args;
    va_start(args, text);
    int written;
    if (spec.type == 'p') {
        const std::string format = Written(spec, args, "", 's');
        // Two digits per byte and the terminator: 17 characters for an 8-byte pointer, where
        // 0xABCD becomes 000000000000ABCD. The digits are then printed as text, which applies the
        // field width.
        char digits[2 * sizeof(void*) + 1];
        std::snprintf(digits, sizeof digits, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)),
                      reinterpret_cast<std::uintptr_t>(va_arg(args, void*)));
        written = std::snprintf(buffer, size, format.c_str(), digits);
    } else if (spec.type == 's' || spec.type == 'S') {
        // Only a null text, or a field of ASCII stand-ins without a size, comes here.
        const std::string format = Written(spec, args, "", 's');
        const void* value = va_arg(args, const void*);
        // A conversion with a size prints "(null)" whatever its argument, so wide text behind a
        // size prefix is not read as char.
        written = std::snprintf(buffer, size, format.c_str(),
                                value != nullptr && spec.size.empty() ? static_cast<const char*>(value) : "(null)");
    } else {
        const std::string format = Written(spec, args, StandardSize(spec.size), spec.type);
        written = std::vsnprintf(buffer, size, format.c_str(), args);
    }
    va_end(args);
    return written;
}

bool FormatWindowsPrintf(std::string& message, const wchar_t* format, va_list arguments) {
    return QvZrbLogging::FormatLogMessage(message, format, arguments, kMessageLimit, &WindowsRuntimeFormat);
}

bool FormatWindowsPrintf(std::string& message, const char* format, va_list arguments) {
    return QvZrbLogging::FormatLogMessage(message, format, arguments, kMessageLimit, &WindowsRuntimeFormat);
}

// The formatter's result is dropped, so a test of the length limit has to call FormatWindowsPrintf
// itself.
std::string FormatWindows(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message;
    FormatWindowsPrintf(message, format, args);
    va_end(args);
    return message;
}

std::string FormatWindows(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message;
    FormatWindowsPrintf(message, format, args);
    va_end(args);
    return message;
}

}  // namespace native_log
