#include "registry/TextConversions.h"

#include <windows.h>

namespace {

wchar_t FoldCase(wchar_t unit)
{
    return (unit >= L'A' && unit <= L'Z') ? static_cast<wchar_t>(unit - L'A' + L'a') : unit;
}

bool UnitsEqual(wchar_t a, wchar_t b, bool ignoreCase)
{
    return ignoreCase ? FoldCase(a) == FoldCase(b) : a == b;
}

}  // namespace

std::wstring MultiByteToWide(const std::string& text, unsigned int codePage)
{
    const int length = static_cast<int>(text.size());
    const int needed =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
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

std::vector<std::wstring> SplitMultiString(const wchar_t* units, std::size_t count)
{
    std::vector<std::wstring> result;
    std::size_t start = 0;
    for (std::size_t index = 0; index < count; ++index) {
        if (units[index] != L'\0')
            continue;
        if (index == start)  // an empty item is the list's terminator
            break;
        result.emplace_back(units + start, index - start);
        start = index + 1;
    }
    return result;
}

bool JoinMultiString(const std::vector<std::wstring>& texts, std::wstring& out)
{
    for (const std::wstring& text : texts) {
        if (text.empty()) {
            out.clear();
            return false;
        }
        out.append(text);
        out.push_back(L'\0');
    }
    if (out.empty())
        out.push_back(L'\0');
    out.push_back(L'\0');
    return true;
}

void ExpandEnvironment(std::wstring& text)
{
    std::wstring work;
    DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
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

bool StartsWith(const std::wstring& text, const std::wstring& prefix, bool ignoreCase)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t index = 0; index < prefix.size(); ++index) {
        if (!UnitsEqual(text[index], prefix[index], ignoreCase))
            return false;
    }
    return true;
}

bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && StartsWith(a, b, true);
}

std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern,
                        const std::wstring& replacement)
{
    std::wstring result = text;
    if (pattern.empty())
        return result;
    std::size_t found = result.find(pattern, 0);
    while (found != std::wstring::npos) {
        result.replace(found, pattern.size(), replacement);
        found = result.find(pattern, found + replacement.size());
    }
    return result;
}
