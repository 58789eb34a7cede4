#pragma once
// printf-style formatting by the Windows rule, for the native logging stand-in. The message is
// made by the logger's own message formatter (logging/LogMessageFormat.h): the format's text
// as written, string and character arguments as UTF-8 with their control characters escaped.
// That formatter hands each number, pointer and field to a runtime of the printf family; on
// Windows it is the platform's, here WindowsRuntimeFormat, which gives Linux's snprintf what the
// Windows runtime would have been given: its size prefixes (I, I32, I64) in standard C's terms,
// %p as the Windows runtime prints it (upper-case hexadecimal digits, two for each byte of a
// pointer, no "0x"), and "(null)" for a null text.
#include <cstdarg>
#include <cstddef>
#include <string>

namespace native_log {

// One conversion of the Windows runtime's printf family, into a buffer of `size` characters;
// standard C's rule for a buffer too small.
int WindowsRuntimeFormat(char* buffer, std::size_t size, const char* spec, ...);

// The message of a log call; false when it would be longer than the logger's limit of 65,535
// characters (the logger then writes its too-large line instead).
bool FormatWindowsPrintf(std::string& message, const wchar_t* format, va_list arguments);
bool FormatWindowsPrintf(std::string& message, const char* format, va_list arguments);

// The message with the arguments in line, for tests.
std::string FormatWindows(const wchar_t* format, ...);
std::string FormatWindows(const char* format, ...);

}  // namespace native_log
