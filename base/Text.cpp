/*
 * Converts text between UTF-16 and code pages by calling the system twice, first for the size and
 * then for the text. The strict narrow-to-wide functions and the replacing one share ToUtf16 and
 * differ in the flags they pass. A failed call and empty input both give an empty result, so a
 * caller that must tell them apart has to look at its input.
 */
#include "base/Text.h"

#include <windows.h>

#include <cstddef>

namespace qv::base {
namespace {

std::wstring ToUtf16(std::string_view text, unsigned int codePage, DWORD flags) {
    const int length = static_cast<int>(text.size());
    // The system refuses a length of zero as an error, so empty text is answered before the calls.
    if (length == 0) return std::wstring();
    // With an explicit length the count includes no terminator: the three UTF-8 bytes of U+20AC
    // need one unit.
    const int needed = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring result(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(codePage, flags, text.data(), length, &result[0], needed) == 0) return std::wstring();
    return result;
}

}  // namespace

std::wstring MultiByteToUtf16(std::string_view text, unsigned int codePage) {
    return ToUtf16(text, codePage, MB_ERR_INVALID_CHARS);
}

std::wstring Utf8ToUtf16(std::string_view text) { return MultiByteToUtf16(text, CP_UTF8); }

std::wstring AnsiToUtf16(std::string_view text) { return MultiByteToUtf16(text, CP_ACP); }

std::wstring Utf8ToUtf16Replacing(std::string_view text) { return ToUtf16(text, CP_UTF8, 0); }

std::string Utf16ToMultiByte(std::wstring_view text, unsigned int codePage) {
    const int length = static_cast<int>(text.size());
    if (length == 0) return std::string();
    // The last two arguments must be null for UTF-8; the system rejects the call otherwise.
    const int needed = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::string();
    std::string result(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(codePage, 0, text.data(), length, &result[0], needed, nullptr, nullptr) == 0) {
        return std::string();
    }
    return result;
}

std::string Utf16ToUtf8(std::wstring_view text) { return Utf16ToMultiByte(text, CP_UTF8); }

std::vector<std::wstring> Utf8ListToUtf16(const std::vector<std::string>& texts) {
    std::vector<std::wstring> result;
    result.reserve(texts.size());
    for (const std::string& text : texts) result.push_back(Utf8ToUtf16(text));
    return result;
}

std::vector<std::string> Utf16ListToUtf8(const std::vector<std::wstring>& texts) {
    std::vector<std::string> result;
    result.reserve(texts.size());
    for (const std::wstring& text : texts) result.push_back(Utf16ToUtf8(text));
    return result;
}

std::wstring ExpandEnvironment(std::wstring_view text) {
    // The system reads up to a NUL, so the view is copied into a terminated text first.
    const std::wstring source(text);
    std::wstring work;
    DWORD needed = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
    // The environment may change between the calls: grow while the answer asks for more.
    while (needed > work.size()) {
        work.assign(needed, L'\0');
        needed = ExpandEnvironmentStringsW(source.c_str(), &work[0], static_cast<DWORD>(work.size()));
    }
    // A failure of either call answers 0, which also ends the loop above.
    if (needed == 0) return std::wstring();
    // The count includes the terminator: for "abc" it is 4, and 3 units stay.
    work.resize(needed - 1);
    return work;
}

}  // namespace qv::base
