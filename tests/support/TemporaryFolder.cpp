/*
 * Makes a folder with a name of its own on construction and deletes it with its contents on
 * destruction. Both constructors lead to Create, which sets the path before it tries to make the
 * folder; the destructor goes by that path and not by the success flag.
 */
#include "tests/support/TemporaryFolder.h"

#include <windows.h>

#include <atomic>

#include "tests/support/TestFiles.h"

namespace testing_support {
namespace {

// The temporary folder without a trailing backslash; empty if there is none.
std::wstring TemporaryRoot() {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // When the buffer is too small, GetTempPathW returns the size it needs, so a length above
    // MAX_PATH means that no path was written.
    if (length == 0 || length > MAX_PATH) return std::wstring();
    std::wstring root(temp, length);
    if (root.back() == L'\\') root.pop_back();
    return root;
}

}  // namespace

TemporaryFolder::TemporaryFolder(const std::wstring& stem) {
    const std::wstring root = TemporaryRoot();
    // Without a root the path stays empty, so Created() is false and the destructor removes
    // nothing.
    if (!root.empty()) Create(root, stem);
}

TemporaryFolder::TemporaryFolder(const std::wstring& parent, const std::wstring& stem) { Create(parent, stem); }

TemporaryFolder::~TemporaryFolder() {
    if (!path.empty()) RemoveTree(path);
}

void TemporaryFolder::Create(const std::wstring& parent, const std::wstring& stem) {
    // Shared by all objects of the process: stem "t" in process 812 gives t-812-1, then t-812-2.
    static std::atomic<unsigned> serial{0};
    path = parent + L"\\" + stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    RemoveTree(path);
    created = CreateDirectories(parent) && CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

std::wstring TemporaryFolder::Folder(const std::wstring& name) const {
    const std::wstring folder = path + L"\\" + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::wstring TemporaryFolder::Copy(const std::wstring& source, const std::wstring& subfolder,
                                   const std::wstring& name) const {
    const std::wstring target = Folder(subfolder) + L"\\" + name;
    return CopyFileW(source.c_str(), target.c_str(), FALSE) ? target : std::wstring();
}

}  // namespace testing_support
