/*
 * Finds the shared state directory and does the file work in it. stateDirectory picks the path and
 * creates it, and joinPath builds the file names that the read, replace and append functions take.
 * Those functions do not lock by themselves: a caller that needs a consistent read-modify-write
 * holds a StateLock on the same directory around them. Failures come back as false or an empty
 * optional.
 */
#include "standins/common/StandinFiles.h"

#include <cwchar>
#include <vector>

namespace standin {
namespace {

std::wstring environmentValue(const wchar_t* name) {
    std::vector<wchar_t> buffer(512);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        // An unset variable and an empty one both end here, so callers treat them alike.
        if (length == 0) return std::wstring();
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        // When the buffer is too small, length is the size needed including the terminator. The
        // loop asks again because the value may have grown in between.
        buffer.resize(length + 1);
    }
}

// FNV-1a of the upper-cased full path: one mutex name per directory, however it is spelled.
std::wstring lockName(const std::wstring& directory) {
    wchar_t full[MAX_PATH * 2];
    DWORD length = GetFullPathNameW(directory.c_str(), MAX_PATH * 2, full, nullptr);
    // If the path cannot be expanded, the spelling as given is hashed.
    std::wstring path = (length > 0 && length < MAX_PATH * 2) ? std::wstring(full, length) : directory;
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    std::uint32_t hash = 2166136261u;
    for (wchar_t c : path) {
        wchar_t u = (c == L'/') ? L'\\' : static_cast<wchar_t>(towupper(c));
        hash = (hash ^ static_cast<std::uint16_t>(u)) * 16777619u;
    }
    wchar_t name[64];
    _snwprintf(name, 64, L"Local\\kiv-standin-state-%08x", hash);
    name[63] = L'\0';
    return name;
}

}  // namespace

std::wstring stateDirectory() {
    std::wstring directory = environmentValue(L"KIV_STANDIN_STATE");
    if (directory.empty()) {
        std::wstring profile = environmentValue(L"USERPROFILE");
        if (profile.empty()) {
            wchar_t temp[MAX_PATH + 1];
            const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
            profile = (length > 0 && length <= MAX_PATH) ? std::wstring(temp, length) : L"C:\\";
        }
        directory = joinPath(profile, L"kiv-standin");
    }
    ensureDirectory(directory);
    return directory;
}

std::wstring joinPath(const std::wstring& directory, const std::wstring& name) {
    if (directory.empty()) return name;
    const wchar_t last = directory.back();
    return (last == L'\\' || last == L'/') ? directory + name : directory + L"\\" + name;
}

bool ensureDirectory(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::size_t cut = path.find_last_of(L"\\/");
    // Parents are created first: for C:\a\b, C:\a is made before b. The colon test stops the
    // recursion at a drive root. The parent's result is ignored because the CreateDirectoryW below
    // fails anyway if the parent is missing.
    if (cut != std::wstring::npos && cut > 0 && path[cut - 1] != L':') ensureDirectory(path.substr(0, cut));
    // Another process may create the directory after the check above, which counts as success.
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::optional<std::string> readWholeFile(const std::wstring& path) {
    // A writer renaming over the file can make an open fail for a moment: retry briefly.
    qv::base::UniqueFileHandle file;
    for (int attempt = 0; attempt < 20; ++attempt) {
        file.Reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) break;
        const DWORD error = GetLastError();
        // A missing file is a final answer and is not retried. Other errors get up to 20 attempts
        // 5 ms apart, about 100 ms in all.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        Sleep(5);
    }
    if (!file) return std::nullopt;
    std::string content;
    char chunk[65536];
    DWORD read = 0;
    bool ok = true;
    // A successful read of 0 bytes is the end of the file. ok tells that apart from a read error,
    // after which the partial content is dropped.
    while ((ok = ReadFile(file.Get(), chunk, sizeof chunk, &read, nullptr) != FALSE) && read > 0)
        content.append(chunk, read);
    file.Reset();
    if (!ok) return std::nullopt;
    return content;
}

static bool writeAll(HANDLE file, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 20));
        // Counting 0 bytes written as a failure keeps the loop from spinning without progress.
        if (!WriteFile(file, content.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool replaceFile(const std::wstring& path, const std::string& content) {
    wchar_t suffix[48];
    // Process and thread id keep concurrent writers from sharing one temporary file.
    _snwprintf(suffix, 48, L".tmp-%lu-%lu", GetCurrentProcessId(), GetCurrentThreadId());
    suffix[47] = L'\0';
    const std::wstring temporary = path + suffix;
    qv::base::UniqueFileHandle file(
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    const bool written = writeAll(file.Get(), content);
    // The handle was opened without sharing, so it must be closed before the file can be renamed.
    file.Reset();
    if (written) {
        // The rename can fail while another process has the target open, hence the retries.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
            Sleep(5);
        }
    }
    // Reached when the write failed or the retries ran out; the target has not been replaced.
    DeleteFileW(temporary.c_str());
    return false;
}

bool appendToFile(const std::wstring& path, const std::string& content) {
    // With append access alone, each write lands at the current end of the file, even if another
    // process has extended it since the open.
    qv::base::UniqueFileHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    return writeAll(file.Get(), content);
}

StateLock::StateLock(const std::wstring& directory)
    : mutex_(CreateMutexW(nullptr, FALSE, lockName(directory).c_str())), owned_(false) {
    if (mutex_) {
        const DWORD wait = WaitForSingleObject(mutex_.Get(), 10000);
        // An abandoned mutex, whose owner ended without releasing it, still passes to this thread.
        // owned_ records whether the wait succeeded, so the destructor does not release a mutex it
        // never got.
        owned_ = (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED);
    }
}

StateLock::~StateLock() {
    if (owned_) ReleaseMutex(mutex_.Get());
}

}  // namespace standin
