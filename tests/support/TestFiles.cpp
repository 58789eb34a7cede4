/*
 * Reads, writes and removes files straight through the Win32 API. Failures show in the return
 * value, except in RemoveTree, which goes on past what it cannot delete and reports nothing.
 * WriteFileAtomically is WriteWholeFile to a neighbouring name followed by a rename.
 */
#include "tests/support/TestFiles.h"

#include <windows.h>

#include "base/UniqueAny.h"

namespace testing_support {

void RemoveTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // Never descend into a link: only the link itself goes.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
            } while (FindNextFileW(search, &found));
            // The search handle is closed before the folder is removed, since an open one keeps
            // the folder in use.
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(path.c_str());
    } else {
        // DeleteFileW refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
}

bool CreateDirectories(const std::wstring& path) {
    // The drive ("C:\") itself is never made: the first folder is the one after it.
    for (std::size_t at = path.find(L'\\', 3);; at = path.find(L'\\', at + 1)) {
        // For C:\a\b the parts are C:\a and then C:\a\b: at npos substr takes the whole path, and
        // that round is the last.
        const std::wstring part = path.substr(0, at);
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        if (at == std::wstring::npos) return true;
    }
}

std::string ReadWholeFile(const std::wstring& path) {
    const qv::base::UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::string();
    std::string content;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) content.append(buffer, read);
    // A failed read ends the loop just as the end of the file does, so the bytes read up to then
    // are returned.
    return content;
}

bool WriteWholeFile(const std::wstring& path, const std::string& content) {
    const qv::base::UniqueFileHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // CREATE_ALWAYS has already emptied the file, so empty content needs no write.
    return content.empty() ||
           (WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
            written == content.size());
}

// The temporary name must not begin like a file the settings platform stand-in picks up
// ("notify-...", "event-...").
bool WriteFileAtomically(const std::wstring& path, const std::string& content) {
    // Without a backslash find_last_of gives npos and slash + 1 wraps to 0, so "a.txt" becomes
    // "tmp-a.txt".
    const std::size_t slash = path.find_last_of(L'\\');
    const std::wstring temporary = path.substr(0, slash + 1) + L"tmp-" + path.substr(slash + 1);
    return WriteWholeFile(temporary, content) &&
           MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace testing_support
