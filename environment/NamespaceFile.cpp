/*
 * Turns the leading bytes of a namespace file into text without touching the file system.
 */
#include "environment/NamespaceFile.h"

namespace qv::environment {

std::wstring DecodeNamespaceFile(const unsigned char* bytes, std::size_t count) {
    if (count > kNamespaceFileBytes) count = kNamespaceFileBytes;
    if (count <= 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) return std::wstring();

    // Seven bytes give (7 - 2) / 2 = 2 units.
    std::wstring result((count - 2) / 2, L'\0');
    for (std::size_t unit = 0; unit < result.size(); ++unit)
        result[unit] = static_cast<wchar_t>(bytes[2 + 2 * unit] | (bytes[3 + 2 * unit] << 8));
    return result;
}

}  // namespace qv::environment
