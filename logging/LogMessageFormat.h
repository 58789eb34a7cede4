#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>

#include "logging/LogLine.h"

namespace QvZrbLogging {

// The message of a log line, as UTF-8, from a format of the platform's printf family and its
// arguments. The format is the caller's own text and stays as written (a UTF-16 format is
// converted to UTF-8). Every number, pointer and flag conversion is formatted by the runtime
// exactly as in a whole-format call. The text of string and character arguments comes from
// outside and is taken in its own encoding: narrow text as UTF-8 and wide text as UTF-16 (not
// through the process's code page), each ill-formed sequence as U+FFFD, and its control
// characters as escapes (LogText.h). For those the precision limits how much of the argument is
// read (bytes of a narrow argument, units of a wide one), and the width counts the code points
// written, laid out by the runtime with the conversion's flags.
//
// Conversions: d i o u x X with h hh l ll L I I32 I64 j z t; e E f F g G a A with l L; p; c C s S
// with h l w (in a UTF-16 format %s and %c take wide text and %S, %C, %hs, %hc narrow; in a
// narrow one the other way round; %l and %w always wide); %%; and %n, whose argument is taken
// but never written to. At any other conversion (%Z, a size that does not fit its type, a '%'
// at the end) the rest of the format from that '%' is written as it stands and no further
// argument is read.
//
// `runtime` formats one number, pointer or field at a time (LogLine.h): the Windows logger passes
// the platform's runtime, whose output the message then shows exactly; a native check build
// passes one that follows the same rules.
//
// False when the message would be longer than `limit` characters: bytes for a narrow format,
// UTF-16 units for a wide one; `message` is then unspecified.
[[nodiscard]] bool FormatLogMessage(std::string& message, const char* format, va_list args, std::size_t limit,
                                    LineFormatter runtime);
[[nodiscard]] bool FormatLogMessage(std::string& message, const wchar_t* format, va_list args, std::size_t limit,
                                    LineFormatter runtime);

}  // namespace QvZrbLogging
