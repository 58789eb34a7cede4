#include "logging/filesystem/Path.h"

#include <new>

#include "base/UniqueAny.h"

namespace QvZrbLogging::FileSystem {

File* Path::NewFile() { return new (std::nothrow) File; }

bool Path::FileExists(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    qv::base::UniqueFindHandle search(FindFirstFileW(path.c_str(), &found));
    if (!search) return false;
    return found.dwFileAttributes != INVALID_FILE_ATTRIBUTES &&
           (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Walks the levels below `start` from the top. A level that is a reparse point is replaced by a
// real folder instead of being followed: otherwise whoever can place a junction there decides
// where a privileged process writes its files.
bool Path::CreateDirectories(const std::wstring& path, std::size_t start, SECURITY_ATTRIBUTES* security) {
    std::size_t pos = start < path.size() ? path.find(L'\\', start) : std::wstring::npos;
    for (;;) {
        const bool last = pos == std::wstring::npos;
        const std::wstring prefix = last ? path : path.substr(0, pos);
        const DWORD attributes = FolderAttributes(prefix);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (!MakeLevel(prefix, security)) return false;
        } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            if (!RemoveFolder(prefix)) return false;
            if (!MakeLevel(prefix, security)) return false;
        }
        if (last) return true;
        pos = path.find(L'\\', pos + 1);
    }
}

// Processes that start together all find a level missing; the first one creates it and the
// others' creation fails. A level that another process has just made counts as made when it is a
// real folder now; a reparse point is still replaced, and anything else (a file) fails the walk.
bool Path::MakeLevel(const std::wstring& path, SECURITY_ATTRIBUTES* security) {
    if (MakeFolder(path, security)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    const DWORD attributes = FolderAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
    return RemoveFolder(path) && MakeFolder(path, security);
}

bool Path::Move(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool Path::Delete(const std::wstring& path) {
    if (DeleteFileW(path.c_str())) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    return MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool Path::CanMove(const std::wstring& path) {
    // What a move moves is the name itself: a reparse point there is asked about, not its target.
    qv::base::UniqueFileHandle probe(
        CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return probe || GetLastError() != ERROR_SHARING_VIOLATION;
}

DWORD Path::FolderAttributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool Path::RemoveFolder(const std::wstring& path) { return RemoveDirectoryW(path.c_str()) != FALSE; }

bool Path::MakeFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security) {
    return CreateDirectoryW(path.c_str(), security) != FALSE;
}

}  // namespace QvZrbLogging::FileSystem
