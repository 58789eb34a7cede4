#pragma once
// printf-style formatting by the Windows runtime's rule, for the native logging stand-in. The
// project's formats follow that rule: in a UTF-16 format %s and %ls take a wide text and %hs and
// %S a narrow one; in a narrow format %s and %hs take a narrow text and %ls and %S a wide one (the
// same for %c). Linux's own wide printf reads %s as narrow, and its wchar_t is 32 bits wide, so
// the stand-in cannot hand the format to vswprintf as it is; it walks the directives itself and
// lets snprintf format one number at a time.
//
// The result is UTF-8. A narrow argument is copied byte for byte (the project's narrow texts are
// UTF-8; on Windows the runtime reads them in the ANSI code page), a wide one is encoded from its
// units. Null texts print "(null)"; %p prints the address as hexadecimal digits as Windows does;
// %n writes nothing; a directive the rule does not know is copied as it stands.
#include <cstdarg>
#include <string>

namespace native_log {

std::string FormatWindowsPrintf(const wchar_t* format, va_list arguments);
std::string FormatWindowsPrintf(const char* format, va_list arguments);

// The same with the arguments in line, for tests.
std::string FormatWindows(const wchar_t* format, ...);
std::string FormatWindows(const char* format, ...);

}  // namespace native_log
