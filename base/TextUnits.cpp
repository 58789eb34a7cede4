/*
 * Compares and replaces text unit by unit, folding case through FoldCase alone, so that letters
 * outside A-Z match only themselves.
 */
#include "base/TextUnits.h"

#include <cstddef>

namespace qv::base {
namespace {

wchar_t FoldCase(wchar_t unit) {
    return (unit >= L'A' && unit <= L'Z') ? static_cast<wchar_t>(unit - L'A' + L'a') : unit;
}

bool UnitsEqual(wchar_t a, wchar_t b, bool ignoreCase) { return ignoreCase ? FoldCase(a) == FoldCase(b) : a == b; }

}  // namespace

std::wstring AsciiLower(std::wstring text) {
    for (wchar_t& unit : text) unit = FoldCase(unit);
    return text;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix, bool ignoreCase) {
    // Keeps the loop below from reading past the end of `text`.
    if (text.size() < prefix.size()) return false;
    for (std::size_t index = 0; index < prefix.size(); ++index) {
        if (!UnitsEqual(text[index], prefix[index], ignoreCase)) return false;
    }
    return true;
}

bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b) {
    // With equal sizes, a matching prefix is the whole text.
    return a.size() == b.size() && StartsWith(a, b, true);
}

std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern, const std::wstring& replacement) {
    std::wstring result = text;
    // An empty pattern is found at every position, and the loop would not end.
    if (pattern.empty()) return result;
    std::size_t found = result.find(pattern, 0);
    while (found != std::wstring::npos) {
        result.replace(found, pattern.size(), replacement);
        // Goes on behind the inserted text: "a" to "aa" turns "aba" into "aabaa" and stops.
        found = result.find(pattern, found + replacement.size());
    }
    return result;
}

}  // namespace qv::base
