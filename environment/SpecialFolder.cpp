#include "environment/SpecialFolder.h"

#include <windows.h>

#include <cwchar>

#include "base/SystemDirectory.h"
#include "base/Text.h"
#include "base/TextUnits.h"
#include "base/UniqueAny.h"
#include "registry/Win32Registry.h"

namespace qv::environment {
namespace {

using registry::Win32Registry;

const wchar_t kShellFolders[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const wchar_t kUserProfile[] = L"%USERPROFILE%";

constexpr int kNoShellFolder = 255;
// The machine-wide folders are read in the process's own registry view.
constexpr std::uint32_t kDefaultView = 0;
constexpr int kLastMachineFolder = 7;

constexpr int Id(SpecialFolder folder) { return static_cast<int>(folder); }

// Registry value of each id under the user shell folders (null: none, or read elsewhere).
const wchar_t* const kValueNames[] = {
    L"Common AppData",
    L"Common Desktop",
    L"Common Start Menu",
    L"Common Programs",
    L"Common Startup",
    nullptr,
    nullptr,
    nullptr,
    L"AppData",
    L"Local AppData",
    L"Desktop",
    L"Personal",
    L"My Pictures",
    L"My Music",
    L"My Video",
    L"Favorites",
    L"Start Menu",
    L"Programs",
    L"Startup",
    L"Cache",
    nullptr,
};

// Shell folder number (CSIDL) of each id; the table also has the entry of id 21.
const int kShellFolderIds[] = {
    35, 25, 22, 23, 24, 38, 42, kNoShellFolder, 26, 28, 0, 5, 39, 13, 14, 6, 11, 2, 7, 32, 40, kNoShellFolder,
};

constexpr int kValueNameCount = static_cast<int>(sizeof(kValueNames) / sizeof(kValueNames[0]));
constexpr int kShellFolderCount = static_cast<int>(sizeof(kShellFolderIds) / sizeof(kShellFolderIds[0]));

std::wstring ReadFolderValue(int id, Win32Registry& registry, const std::wstring& shellFolders) {
    std::wstring result;
    if (id == Id(SpecialFolder::ProgramFiles)) {
        result = ReadProgramFilesValue(L"ProgramFilesDir", kDefaultView).value_or(L"");
    } else if (id == Id(SpecialFolder::ProgramFilesX86)) {
        std::optional<std::wstring> directory = ReadProgramFilesValue(L"ProgramFilesDir (x86)", kDefaultView);
        // 32-bit Windows has no "ProgramFilesDir (x86)": its one directory is the 32-bit one.
        if (!directory) directory = ReadProgramFilesValue(L"ProgramFilesDir", kDefaultView);
        result = directory.value_or(L"");
    } else if (id == Id(SpecialFolder::Profile)) {
        result = kUserProfile;
    } else if (id >= 0 && id < kValueNameCount && kValueNames[id] != nullptr) {
        registry.ReadString(shellFolders, kValueNames[id], result);
    }
    return result;
}

// Puts the user's profile directory (unexpanded) where the value refers to USERPROFILE, which
// the calling process's environment would resolve to its own user.
std::wstring SubstituteProfile(const std::wstring& value, const std::wstring& userSid) {
    Win32Registry registry;
    std::wstring profile;
    if (!registry.ReadString(std::wstring(kProfileList) + L"\\" + userSid, L"ProfileImagePath", profile))
        return std::wstring();
    return base::ReplaceAll(value, kUserProfile, profile);
}

using GetFolderPathFunction = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);

std::wstring AskShell(int csidl) {
    // Only the system directory's copy of the shell library is loaded: a bare name would be
    // looked up along the search path, where another file of that name could be planted.
    const std::wstring path = base::SystemDirectoryFile(L"shell32.dll");
    if (path.empty()) return std::wstring();

    const base::UniqueModule shell(LoadLibraryW(path.c_str()));
    if (!shell) return std::wstring();
    const auto getFolderPath = reinterpret_cast<GetFolderPathFunction>(
        reinterpret_cast<void*>(GetProcAddress(shell.Get(), "SHGetFolderPathW")));
    if (getFolderPath == nullptr) return std::wstring();
    wchar_t buffer[MAX_PATH] = {};
    if (getFolderPath(nullptr, csidl, nullptr, 0, buffer) != S_OK) return std::wstring();
    return std::wstring(buffer, wcsnlen(buffer, MAX_PATH));
}

}  // namespace

std::wstring GetSpecialFolderPath(int id, const std::wstring& userSid) {
    Win32Registry registry;
    std::wstring shellFolders = kShellFolders;
    const bool perUser = id > kLastMachineFolder;
    if (perUser) {
        if (!userSid.empty()) {
            registry.SetRootKey(HKEY_USERS);
            shellFolders = userSid + L"\\" + shellFolders;
        } else {
            registry.SetRootKey(HKEY_CURRENT_USER);
        }
        registry.SetViewFlags(KEY_WOW64_64KEY);
    }

    std::wstring result = ReadFolderValue(id, registry, shellFolders);
    if (perUser && !userSid.empty()) result = SubstituteProfile(result, userSid);
    if (!result.empty()) result = base::ExpandEnvironment(result);
    if (!result.empty()) return result;
    if (!userSid.empty()) return std::wstring();  // another user's folder has no shell fallback

    if (id < 0 || id >= kShellFolderCount || kShellFolderIds[id] == kNoShellFolder) return std::wstring();
    return AskShell(kShellFolderIds[id]);
}

std::wstring GetSpecialFolderPath(int id) { return GetSpecialFolderPath(id, std::wstring()); }

std::optional<std::wstring> ReadProgramFilesValue(const wchar_t* valueName, std::uint32_t viewFlags) {
    Win32Registry registry;
    registry.SetViewFlags(viewFlags);
    std::wstring directory;
    if (!registry.ReadString(kVersionKey, valueName, directory)) return std::nullopt;
    return directory;
}

}  // namespace qv::environment
