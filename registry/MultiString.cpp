/*
 * Converts between a list of strings and one NUL-delimited block, in a single pass each way.
 */
#include "registry/MultiString.h"

namespace qv::registry {

std::vector<std::wstring> SplitMultiString(const wchar_t* units, std::size_t count) {
    std::vector<std::wstring> result;
    std::size_t start = 0;
    // For a, NUL, b, NUL, NUL the items start at 0 and 2; index 4 equals start and ends the scan.
    for (std::size_t index = 0; index < count; ++index) {
        if (units[index] != L'\0') continue;
        if (index == start)  // an empty item is the list's terminator
            break;
        result.emplace_back(units + start, index - start);
        start = index + 1;
    }
    return result;
}

bool JoinMultiString(const std::vector<std::wstring>& texts, std::wstring& out) {
    for (const std::wstring& text : texts) {
        if (text.empty()) {
            out.clear();
            return false;
        }
        out.append(text);
        out.push_back(L'\0');
    }
    // An empty list thus packs as two NULs, which SplitMultiString reads back as no items.
    if (out.empty()) out.push_back(L'\0');
    out.push_back(L'\0');
    return true;
}

}  // namespace qv::registry
