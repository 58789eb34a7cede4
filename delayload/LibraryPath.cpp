/*
 * Judges a path by its first three characters alone, without asking the file system.
 */
#include "delayload/LibraryPath.h"

namespace qv::delayload {

namespace {
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
}  // namespace

bool IsFullyQualifiedPath(const std::wstring& path) {
    if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsSeparator(path[2])) return true;
    // The third character must not be a separator: "\\s" passes, "\\\s" and a bare "\\" fail.
    return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

}  // namespace qv::delayload
