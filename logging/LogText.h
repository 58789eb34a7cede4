#pragma once
// The text of a log line is UTF-8. These functions bring the two encodings of a message's
// arguments into it and write the control characters of untrusted text as escapes, so that a
// string from outside can neither split a line nor hide part of it. Pure functions: no platform
// calls, no state.
#include <cstddef>
#include <string>

namespace QvZrbLogging {

// What becomes of a control character: U+0000 to U+001F, U+007F and U+0080 to U+009F. Escaped,
// CR, LF and tab are written as \r, \n and \t, the others as \u and four lower-case hexadecimal
// digits (\u0000, \u001b, \u0085). Backslashes themselves stay as they are.
enum class ControlCharacters { Keep, Escape };

// Appends `length` bytes of UTF-8 text. Each ill-formed sequence becomes one U+FFFD: a byte
// that cannot begin a sequence, or the longest start of a well-formed sequence that the next
// byte (or the end of the text) breaks off. Overlong forms, surrogates and code points above
// U+10FFFF are ill-formed.
void AppendUtf8Text(std::string& out, const char* text, std::size_t length, ControlCharacters controls);

// Appends `length` units of UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
void AppendUtf16Text(std::string& out, const char16_t* text, std::size_t length, ControlCharacters controls);

// The same for wide text: UTF-16 where wchar_t has 16 bits (Windows), UTF-32 where it has 32
// (there a surrogate or a value above U+10FFFF becomes U+FFFD).
void AppendWideText(std::string& out, const wchar_t* text, std::size_t length, ControlCharacters controls);

// Code points of the well-formed UTF-8 text from byte `from` on.
std::size_t CountCodePoints(const std::string& utf8, std::size_t from = 0);

// UTF-16 units that the well-formed UTF-8 text from byte `from` on needs.
std::size_t CountUtf16Units(const std::string& utf8, std::size_t from = 0);

}  // namespace QvZrbLogging
