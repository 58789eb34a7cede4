/*
 * Writes the state of files, folders and registry keys as lines of text and compares two such
 * listings line by line. The Add methods append to one shared vector and never clear it, so
 * several trees and keys can share a listing. AddTree and AddEntries find the entries and leave
 * the wording to AddFile; AddKey walks the subkeys and leaves the values to AddKeyContents. Both
 * listings given to Changes need the same Add calls with the same spelling of paths, since the
 * path is part of the line.
 */
#include "tools/kiv2check/tests/MachineListing.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "base/Text.h"
#include "base/UniqueAny.h"

namespace {

std::string Utf8(const std::wstring& text) { return qv::base::Utf16ToUtf8(text); }

std::uint64_t Time(const FILETIME& time) {
    // The cast comes before the shift, which would otherwise be done in 32 bits. High 1 and low 5
    // give 4294967301.
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// FNV-1a over the file's bytes; "unreadable" with the code when it cannot be read.
std::string ContentsHash(const std::wstring& path) {
    // Sharing everything lets files that others hold open for writing be read too; the reparse
    // flag opens a link itself, not its target.
    const qv::base::UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return "unreadable " + std::to_string(GetLastError());
    std::uint64_t hash = 14695981039346656037ull;
    BYTE buffer[65536];
    DWORD read = 0;
    while (ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        // The product wraps modulo 2^64, as FNV-1a expects. An empty file keeps the starting
        // value.
        for (DWORD i = 0; i < read; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
    }
    return std::to_string(hash);
}

// Two digits per byte, high half first, so 0x0A becomes "0a" and different data cannot give the
// same text.
std::string Bytes(const std::vector<BYTE>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (BYTE b : data) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace

void MachineListing::AddFile(const std::wstring& path, const WIN32_FIND_DATAW& data) {
    std::ostringstream line;
    line << "file " << Utf8(path) << " attributes " << data.dwFileAttributes << " size "
         << (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) << " written "
         << Time(data.ftLastWriteTime);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) line << " contents " << ContentsHash(path);
    lines.push_back(line.str());
}

void MachineListing::AddTree(const std::wstring& folder) {
    WIN32_FIND_DATAW self{};
    {
        // Without a wildcard the search returns the folder's own entry. The path must not end in a
        // backslash, which FindFirstFileW refuses.
        const qv::base::UniqueFindHandle find(FindFirstFileW(folder.c_str(), &self));
        if (!find) {
            lines.push_back("missing " + Utf8(folder));
            return;
        }
    }
    AddFile(folder, self);
    // Stopping at reparse points also keeps a junction to a parent folder from recursing without
    // end.
    if ((self.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (self.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    WIN32_FIND_DATAW data{};
    const qv::base::UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find) return;
    do {
        const std::wstring name = data.cFileName;
        // "." and ".." would lead back to this folder and its parent, and the recursion would not
        // end.
        if (name != L"." && name != L"..") AddTree(folder + L"\\" + name);
    } while (FindNextFileW(find.Get(), &data));
}

// Does not descend into named folders. If the folder itself is missing it gets no line, but each
// name is then listed as missing.
void MachineListing::AddEntries(const std::wstring& folder, const std::vector<std::wstring>& names) {
    WIN32_FIND_DATAW self{};
    {
        const qv::base::UniqueFindHandle find(FindFirstFileW(folder.c_str(), &self));
        if (find) AddFile(folder, self);
    }
    for (const std::wstring& name : names) {
        WIN32_FIND_DATAW data{};
        const qv::base::UniqueFindHandle find(FindFirstFileW((folder + L"\\" + name).c_str(), &data));
        if (find) {
            AddFile(folder + L"\\" + name, data);
        } else {
            lines.push_back("missing " + Utf8(folder + L"\\" + name));
        }
    }
}

void MachineListing::AddKey(HKEY root, const std::wstring& path, REGSAM view) {
    qv::base::UniqueRegistryKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.Receive()) != ERROR_SUCCESS) {
        lines.push_back("missing key " + Utf8(path));
        return;
    }
    AddKeyContents(key.Get(), path);
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Set anew on each turn, because the call replaces it with the length of the name found.
        // Key names have at most 255 characters, plus the terminator.
        DWORD length = 256;
        if (RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // Opens from root with the full path again, so the view applies at every level and the
        // lines carry the whole path.
        AddKey(root, path + L"\\" + name, view);
    }
}

void MachineListing::AddKeyContents(HKEY key, const std::wstring& name) {
    FILETIME written{};
    DWORD longestName = 0, longestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName, &longestData,
                         nullptr, &written) != ERROR_SUCCESS) {
        lines.push_back("unreadable key " + Utf8(name));
        return;
    }
    lines.push_back("key " + Utf8(name) + " written " + std::to_string(Time(written)));
    for (DWORD index = 0;; ++index) {
        // Both buffers are made anew because they are cut to size below. The longest name is
        // reported without its terminator, hence the extra character; the extra byte keeps the
        // data buffer from being empty.
        std::wstring value(longestName + 1, L'\0');
        std::vector<BYTE> data(longestData + 1);
        DWORD nameLength = static_cast<DWORD>(value.size()), dataSize = static_cast<DWORD>(data.size()), type = 0;
        if (RegEnumValueW(key, index, &value[0], &nameLength, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS)
            break;
        value.resize(nameLength);
        data.resize(dataSize);
        lines.push_back("value " + Utf8(name) + " : " + Utf8(value) + " type " + std::to_string(type) + " data " +
                        Bytes(data));
    }
}

// Order does not matter, nor how often a line occurs. A file growing from 10 to 12 bytes gives a
// "-" line with size 10 and a "+" line with size 12; no difference gives an empty string.
std::string MachineListing::Changes(const MachineListing& before, const MachineListing& after) {
    std::string changes;
    for (const std::string& line : before.lines)
        if (std::find(after.lines.begin(), after.lines.end(), line) == after.lines.end()) changes += "- " + line + "\n";
    for (const std::string& line : after.lines)
        if (std::find(before.lines.begin(), before.lines.end(), line) == before.lines.end())
            changes += "+ " + line + "\n";
    return changes;
}
