/*
 * Converts text between narrow code pages and UTF-16 and expands environment references through
 * the Windows API. Each conversion calls the system twice, once to measure and once to fill a
 * buffer of that size; the UTF-8 and list forms build on the general ones.
 */
#include "registry/TextConversions.h"

#include <windows.h>

std::wstring MultiByteToWide(const std::string& text, unsigned int codePage)
{
    const int length = static_cast<int>(text.size());
    const int needed =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    // Zero means invalid input or an empty text; both give an empty result, so a caller that must
    // tell them apart has to look at the input.
    if (needed <= 0)
        return std::wstring();
    std::wstring result(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, &result[0],
                            needed) == 0)
        return std::wstring();
    return result;
}

std::wstring Utf8ToWide(const std::string& text)
{
    return MultiByteToWide(text, CP_UTF8);
}

std::string WideToMultiByte(const std::wstring& text, unsigned int codePage)
{
    const int length = static_cast<int>(text.size());
    const int needed =
        WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::string();
    std::string result(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(codePage, 0, text.data(), length, &result[0], needed, nullptr,
                            nullptr) == 0)
        return std::string();
    return result;
}

std::string WideToUtf8(const std::wstring& text)
{
    return WideToMultiByte(text, CP_UTF8);
}

std::vector<std::wstring> Utf8ListToWide(const std::vector<std::string>& texts)
{
    std::vector<std::wstring> result;
    result.reserve(texts.size());
    for (const std::string& text : texts)
        result.push_back(Utf8ToWide(text));
    return result;
}

std::vector<std::string> WideListToUtf8(const std::vector<std::wstring>& texts)
{
    std::vector<std::string> result;
    result.reserve(texts.size());
    for (const std::wstring& text : texts)
        result.push_back(WideToUtf8(text));
    return result;
}

void ExpandEnvironment(std::wstring& text)
{
    std::wstring work;
    DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    // The returned count includes the terminator: a 7-unit result needs 8, the second call gets 8
    // units and the loop ends. If the expansion grew in between, the larger count forces another
    // round; a failure returns 0 and ends the loop too.
    while (needed > work.size()) {
        work.assign(needed, L'\0');
        needed = ExpandEnvironmentStringsW(text.c_str(), &work[0], static_cast<DWORD>(work.size()));
    }
    if (needed == 0) {
        text.clear();
        return;
    }
    work.resize(needed - 1);
    text.swap(work);
}
