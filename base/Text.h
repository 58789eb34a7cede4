#pragma once
// The one text layer: code-page conversions between UTF-16 and narrow text, and expansion of
// environment references. Stateless; safe from any thread. Every function states what it does
// with input that does not convert; where callers need different rules they call different
// functions.

#include <string>
#include <string_view>
#include <vector>

namespace qv::base {

// Strict: narrow text in the given code page to UTF-16. Input that is not valid in the code
// page anywhere gives an empty result; nothing is replaced. NUL bytes convert like any other.
[[nodiscard]] std::wstring MultiByteToUtf16(std::string_view text, unsigned int codePage);
// Strict, UTF-8: invalid input gives an empty result.
[[nodiscard]] std::wstring Utf8ToUtf16(std::string_view text);
// Strict, the system's ANSI code page (library file names as import tables spell them).
[[nodiscard]] std::wstring AnsiToUtf16(std::string_view text);
// Replacing, UTF-8: each invalid sequence becomes U+FFFD and the rest converts. For texts that
// are shown, never compared (log names, records written by the stand-ins).
[[nodiscard]] std::wstring Utf8ToUtf16Replacing(std::string_view text);

// UTF-16 to the given code page. What the code page cannot represent, and an unpaired
// surrogate, is substituted by the system (U+FFFD for UTF-8, the code page's default otherwise).
[[nodiscard]] std::string Utf16ToMultiByte(std::wstring_view text, unsigned int codePage);
[[nodiscard]] std::string Utf16ToUtf8(std::wstring_view text);

// Element by element with the functions above; an element that does not convert becomes an
// empty element.
[[nodiscard]] std::vector<std::wstring> Utf8ListToUtf16(const std::vector<std::string>& texts);
[[nodiscard]] std::vector<std::string> Utf16ListToUtf8(const std::vector<std::wstring>& texts);

// Expands %NAME% references with the process environment. Undefined references (and a lone
// '%') stay as written; the text ends at its first NUL, as the system reads it; a failing system
// call gives an empty result.
[[nodiscard]] std::wstring ExpandEnvironment(std::wstring_view text);

}  // namespace qv::base
