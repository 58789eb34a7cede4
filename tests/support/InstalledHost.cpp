/*
 * Builds a throwaway installation tree on disk in the constructor and takes it down in the
 * destructor. The namespace string made first ties the parts together: it is written to
 * namespace.txt and is part of the registry key that Configure writes to. Files added by
 * PlaceBeside are remembered, so that they can be deleted before their folder is removed.
 */
#include "tests/support/InstalledHost.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/BinFolders.h"
#include "tests/support/RegistryValueText.h"
#include "tests/support/TestFiles.h"

namespace testing_support {

InstalledHost::InstalledHost() {
    const std::wstring programFiles =
        RegistryValueText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir");
    // Process 1234 at tick count 5678901 gives "1234x78901", and so the namespace "e2e1234x78901".
    std::wstring unique = std::to_wstring(GetCurrentProcessId()) + L"x" + std::to_wstring(GetTickCount() % 100000);
    nameSpace = L"e2e" + unique;
    top = programFiles + L"\\QvPluginTest" + unique;
    std::wstring product = top + L"\\Product";
    folder = product + L"\\bin";
    // CreateDirectoryW makes one level only, so parents come first.
    CreateDirectoryW(top.c_str(), nullptr);
    CreateDirectoryW(product.c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    exe = folder + L"\\kiv2host.exe";
    CopyFileW((BinDirectory() + L"\\kiv2host.exe").c_str(), exe.c_str(), FALSE);
    const std::wstring text = L"\xFEFF" + nameSpace;  // UTF-16 with its byte order mark
    WriteWholeFile(product + L"\\namespace.txt",
                   std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
}

InstalledHost::~InstalledHost() {
    // RemoveDirectoryW takes only an empty folder: files go first, then the folders from the
    // innermost out.
    for (const std::wstring& file : extraFiles) DeleteFileW(file.c_str());
    DeleteFileW(exe.c_str());
    DeleteFileW((top + L"\\Product\\namespace.txt").c_str());
    RemoveDirectoryW(folder.c_str());
    RemoveDirectoryW((top + L"\\Product").c_str());
    RemoveDirectoryW(top.c_str());
    RemoveConfiguration();
}

void InstalledHost::Configure(const wchar_t* library, const std::wstring& path) {
    // A failed ASSERT_TRUE returns from this function only; the caller runs on.
    ASSERT_TRUE(registry.SetString(L"SOFTWARE\\Quorvex\\NS\\lm_" + nameSpace + L"\\ZRB\\DelayLoad", library, path));
}

void InstalledHost::RemoveConfiguration() { registry.RestoreAll(); }

void InstalledHost::PlaceBeside(const std::wstring& source, const wchar_t* name) {
    std::wstring target = folder + L"\\" + name;
    CopyFileW(source.c_str(), target.c_str(), FALSE);
    extraFiles.push_back(target);
}

}  // namespace testing_support
