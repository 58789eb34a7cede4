/*
 * Checks GetSpecialFolderPath and ReadProgramFilesValue against answers obtained separately from
 * the registry, the environment and the shell. Tests of the machine's and current user's folders
 * compare with whatever this Windows has stored, so they hold no fixed paths. Tests that need
 * particular values either put a PrivateHive in place of a predefined root or create ScratchKeys
 * for an invented SID. In both cases the keys must be in place before the lookup, and the guards
 * that check them come first.
 */
#include "environment/SpecialFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/Text.h"
#include "tests/support/PrivateHive.h"
#include "tests/support/ScratchKey.h"
#include "tests/support/UniqueName.h"

using namespace qv::environment;

using namespace std::string_literals;
using testing_support::PrivateHive;
using testing_support::ScratchKey;

namespace {

const wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const wchar_t kShellFolders[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// The lookup takes a plain int, which also lets the tests pass numbers outside the enumeration.
int Id(SpecialFolder folder) { return static_cast<int>(folder); }

// True for a 32-bit process on 64-bit Windows; a failed query counts as false.
bool IsWow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Reads a value as stored, without expanding variables. view is a WOW64 registry flag, or 0 for
// the process's default view. A missing key, a missing value and an empty text all give an empty
// string, so callers cannot tell them apart.
std::wstring RawString(HKEY root, REGSAM view, const std::wstring& key, const wchar_t* name) {
    HKEY handle = nullptr;
    std::wstring value;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS) return value;
    DWORD size = 0;
    if (RegQueryValueExW(handle, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        // size counts bytes, so half of it is the number of units; the extra zeroed unit ends the
        // string even if the data was stored without a terminator. Ten bytes give six units.
        std::vector<wchar_t> buffer(size / 2 + 1);
        if (RegQueryValueExW(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS)
            value = buffer.data();
    }
    RegCloseKey(handle);
    return value;
}

// Uses this process's environment; a variable that is not defined stays in the text as %NAME%.
std::wstring Expanded(const std::wstring& text) {
    wchar_t buffer[4096] = {};
    ExpandEnvironmentStringsW(text.c_str(), buffer, 4096);
    return buffer;
}

TEST(SpecialFolder, ProgramFilesOfAThirtyTwoBitProcess) {
    const std::wstring x86 = GetSpecialFolderPath(Id(SpecialFolder::ProgramFilesX86));
    const std::wstring pf = GetSpecialFolderPath(Id(SpecialFolder::ProgramFiles));
    const std::wstring pf64 = RawString(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kVersionKey, L"ProgramFilesDir");
    ASSERT_FALSE(x86.empty());
    // The default view of a 32-bit process names the 32-bit directory under both values.
    EXPECT_EQ(pf, x86);
    // Under WOW64 the 64-bit view holds both values, so the 32-bit directory can be told from the
    // 64-bit one. Without WOW64 there is one Program Files directory, and all the lookups must
    // agree on it.
    if (IsWow64()) {
        EXPECT_EQ(x86, RawString(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kVersionKey, L"ProgramFilesDir (x86)"));
        EXPECT_NE(x86, pf64);
    } else {
        EXPECT_EQ(RawString(HKEY_LOCAL_MACHINE, 0, kVersionKey, L"ProgramFilesDir (x86)"), L"")
            << "32-bit Windows has no such value";
        EXPECT_EQ(x86, pf64) << "falls back to ProgramFilesDir";
    }
}

// The one read of a Program Files value: as stored, in the view asked, nothing when it cannot be
// read.
TEST(SpecialFolder, ProgramFilesValueInEachView) {
    for (const REGSAM view : {static_cast<REGSAM>(0), static_cast<REGSAM>(KEY_WOW64_64KEY)}) {
        for (const wchar_t* name : {L"ProgramFilesDir", L"ProgramFilesDir (x86)"}) {
            const std::wstring raw = RawString(HKEY_LOCAL_MACHINE, view, kVersionKey, name);
            const std::optional<std::wstring> read = ReadProgramFilesValue(name, view);
            // Both sides turn "nothing" into the same marker, because RawString reports a missing
            // value as empty while the function under test returns nullopt.
            EXPECT_EQ(read.value_or(L"(none)"), raw.empty() ? L"(none)" : raw) << view;
        }
    }
    EXPECT_EQ(ReadProgramFilesValue(L"QvNoSuchValue", 0), std::nullopt);
}

// What the shell says for a folder, asked directly.
std::wstring AskShell(int csidl) {
    // The marker differs from the empty string returned when the shell gives no path, so the two
    // failures stay distinct in a test's output.
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (shell == nullptr) return L"(no shell)";
    using Fn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    wchar_t buffer[MAX_PATH] = {};
    // Only S_OK counts: S_FALSE means that the folder is known but does not exist.
    const bool asked = fn != nullptr && fn(nullptr, csidl, nullptr, 0, buffer) == S_OK;
    FreeLibrary(shell);
    return asked ? std::wstring(buffer) : std::wstring();
}

// The 32-bit directory falls back to "ProgramFilesDir" only when "ProgramFilesDir (x86)" cannot be
// read: a stored empty text is a value, and the shell is asked instead.
TEST(SpecialFolder, ProgramFilesX86FallsBackOnlyWhenItsValueCannotBeRead) {
    PrivateHive machine(HKEY_LOCAL_MACHINE);
    // Stops the test before the writes below could reach the machine's real key.
    ASSERT_TRUE(machine.Active());
    HKEY version = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kVersionKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr,
                              &version, nullptr),
              ERROR_SUCCESS);
    // The byte count includes the terminating zero: C:\QvX86 has 8 units, so 18 bytes are stored.
    const auto set = [version](const wchar_t* name, DWORD type, const std::wstring& text) {
        return RegSetValueExW(version, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    };
    ASSERT_EQ(set(L"ProgramFilesDir", REG_SZ, L"C:\\QvProgramFiles"), ERROR_SUCCESS);
    const DWORD number = 1;
    const struct {
        const char* label;
        DWORD type;  // REG_NONE: the value is removed
        std::wstring text;
        std::wstring expected;
    } cases[] = {
        {"no (x86) value", REG_NONE, L"", L"C:\\QvProgramFiles"},
        {"an (x86) value", REG_SZ, L"C:\\QvX86", L"C:\\QvX86"},
        {"an (x86) number", REG_DWORD, L"", L"C:\\QvProgramFiles"},
        {"an empty (x86) text", REG_SZ, L"", L"shell"},
    };
    // The number case shows that a value of the wrong type counts as unreadable and leads to
    // ProgramFilesDir, whereas the empty text counts as read and leads to the shell.
    for (const auto& c : cases) {
        // Clears what the previous case stored. The result is ignored because there is nothing to
        // delete the first time.
        RegDeleteValueW(version, L"ProgramFilesDir (x86)");
        if (c.type == REG_DWORD) {
            ASSERT_EQ(RegSetValueExW(version, L"ProgramFilesDir (x86)", 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&number), sizeof(number)),
                      ERROR_SUCCESS);
        } else if (c.type != REG_NONE) {
            ASSERT_EQ(set(L"ProgramFilesDir (x86)", c.type, c.text), ERROR_SUCCESS);
        }
        const bool shell = c.expected == L"shell";
        // "shell" in the table is a marker, not a path. The real answer is fetched here, while the
        // private hive is active, so both sides are computed under the same registry.
        const std::wstring expected = shell ? AskShell(42 /* CSIDL_PROGRAM_FILESX86 */) : c.expected;
        if (shell) {
            EXPECT_NE(expected, L"C:\\QvProgramFiles") << "the shell's answer would hide a fallback";
        }
        EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::ProgramFilesX86)), expected) << c.label;
    }
    RegCloseKey(version);
}

TEST(SpecialFolder, MachineFoldersComeFromTheRegistryExpanded) {
    const struct {
        SpecialFolder id;
        const wchar_t* value;
    } folders[] = {
        {SpecialFolder::CommonAppData, L"Common AppData"},      {SpecialFolder::CommonDesktop, L"Common Desktop"},
        {SpecialFolder::CommonStartMenu, L"Common Start Menu"}, {SpecialFolder::CommonPrograms, L"Common Programs"},
        {SpecialFolder::CommonStartup, L"Common Startup"},
    };
    for (const auto& folder : folders) {
        const std::wstring raw = RawString(HKEY_LOCAL_MACHINE, 0, kShellFolders, folder.value);
        if (raw.empty()) continue;  // the shell fallback is tested on its own below
        EXPECT_EQ(GetSpecialFolderPath(Id(folder.id)), Expanded(raw)) << qv::base::Utf16ToUtf8(folder.value);
    }
    // The loop may skip every folder on a machine without these values; this still requires a path
    // for one of them.
    EXPECT_FALSE(GetSpecialFolderPath(Id(SpecialFolder::CommonAppData)).empty());
}

TEST(SpecialFolder, CurrentUserFolders) {
    wchar_t profile[MAX_PATH] = {};
    // A return of 0 means that the variable could not be read, which would leave nothing to
    // compare with.
    ASSERT_NE(GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH), 0u);
    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::Profile)), profile);

    const std::wstring raw = RawString(HKEY_CURRENT_USER, KEY_WOW64_64KEY, kShellFolders, L"AppData");
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::AppData)), Expanded(raw));
    // Expanded leaves unknown variables in place, so the equality above could hold with a
    // placeholder still in both texts; this rules that out.
    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::AppData)).find(L'%'), std::wstring::npos);
}

TEST(SpecialFolder, IdsWithoutAFolder) {
    // Each id must give an empty path both for the current user and for a given SID, so neither
    // route may fail differently or substitute another folder.
    const int ids[] = {7, 21, 22, 100, -1};
    for (int id : ids) {
        EXPECT_EQ(GetSpecialFolderPath(id), L"") << id;
        EXPECT_EQ(GetSpecialFolderPath(id, L"S-1-5-21-1-2-3-1001"), L"") << id;
    }
}

// A made-up user below HKEY_USERS with a profile entry of its own; both keys are removed at
// the end. The wrapper reads the profile list in the default view, and so does the fixture.
class OtherUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs with
        // half of the keys.
        ASSERT_TRUE(user.Valid());
        ASSERT_TRUE(profileEntry.Valid());
        // The s suffix keeps the written \0 in the string's length, so the terminator is part of
        // the units handed to SetText.
        const std::wstring profile = L"C:\\users\\qvother\0"s;
        ASSERT_EQ(profileEntry.SetText(L"", L"ProfileImagePath", REG_EXPAND_SZ, profile), ERROR_SUCCESS);
    }
    LONG SetFolder(const wchar_t* name, DWORD type, const std::wstring& units) {
        return user.SetText(kShellFolders, name, type, units);
    }

    // Must stay declared before the two keys: members are initialised in declaration order, and
    // both keys take their name from it.
    const std::wstring sid = testing_support::UniqueName(L"S-1-5-21-4242");
    // The user's folders live in the 64-bit view, while the profile entry below uses view 0, the
    // default one.
    ScratchKey user{HKEY_USERS, L"", KEY_WOW64_64KEY, sid};
    ScratchKey profileEntry{HKEY_LOCAL_MACHINE, kProfileList, 0, sid};
};

// Four shapes of value: a variable at the start, plain text without one, the same variable twice,
// and the variable after another one.
TEST_F(OtherUserTest, ProfileOfThatUserReplacesUserProfile) {
    ASSERT_EQ(SetFolder(L"AppData", REG_EXPAND_SZ, L"%USERPROFILE%\\AppData\\Roaming\0"s), ERROR_SUCCESS);
    ASSERT_EQ(SetFolder(L"Personal", REG_SZ, L"D:\\Docs\0"s), ERROR_SUCCESS);
    ASSERT_EQ(SetFolder(L"Favorites", REG_EXPAND_SZ, L"%USERPROFILE%\\F;%USERPROFILE%\\G\0"s), ERROR_SUCCESS);
    ASSERT_EQ(SetFolder(L"Desktop", REG_EXPAND_SZ, L"%SystemRoot%\\%USERPROFILE%\0"s), ERROR_SUCCESS);

    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::AppData), sid), L"C:\\users\\qvother\\AppData\\Roaming");
    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::Personal), sid), L"D:\\Docs");
    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::Favorites), sid), L"C:\\users\\qvother\\F;C:\\users\\qvother\\G");
    // %SystemRoot% comes from this process's environment, but %USERPROFILE% from the other user's
    // profile entry. The joined path is no usable folder; it shows that the replacement also works
    // in the middle of a text.
    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::Desktop), sid),
              Expanded(L"%SystemRoot%") + L"\\C:\\users\\qvother");
    // No folder value is written for this one: the path is the ProfileImagePath stored in SetUp.
    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::Profile), sid), L"C:\\users\\qvother");
}

TEST_F(OtherUserTest, MissingOrUnusableValuesGiveNothingAndNoShellFallback) {
    // The bytes are readable text, so only the type REG_BINARY can be the reason for the empty
    // result.
    ASSERT_EQ(SetFolder(L"My Music", REG_BINARY, L"C:\\x"s), ERROR_SUCCESS);
    const DWORD number = 1;
    ASSERT_EQ(user.Set(kShellFolders, L"My Video", REG_DWORD, &number, 4), ERROR_SUCCESS);
    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::MyMusic), sid), L"") << "wrong type";
    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::MyVideo), sid), L"") << "wrong type";
    // Nothing wrote this value. An answer from the shell would describe the user running the
    // tests, not the one asked for, so the result must be empty.
    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::LocalAppData), sid), L"") << "missing";
    // A SID does not change the machine-wide folders.
    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::ProgramFilesX86), sid),
              GetSpecialFolderPath(Id(SpecialFolder::ProgramFilesX86)));
}

TEST(SpecialFolderOtherUser, WithoutAProfileEntryTheFolderIsEmpty) {
    const std::wstring sid = testing_support::UniqueName(L"S-1-5-21-4343");
    ScratchKey user(HKEY_USERS, L"", KEY_WOW64_64KEY, sid);
    ASSERT_TRUE(user.Valid());
    // The text has no variable and could be returned without knowing the profile; the lookup must
    // still give nothing when the SID has no entry in the profile list.
    ASSERT_EQ(user.SetText(kShellFolders, L"AppData", REG_SZ, L"C:\\elsewhere\0"s), ERROR_SUCCESS);
    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::AppData), sid), L"");
}

TEST(SpecialFolder, CurrentUserFallsBackToTheShell) {
    // Filled before the hive is replaced, so it holds the shell's answer for the real current
    // user.
    std::wstring expected;
    {
        // What the shell says, asked directly.
        HMODULE shell = LoadLibraryW(L"shell32.dll");
        ASSERT_NE(shell, nullptr);
        using Fn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
        auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
        ASSERT_NE(fn, nullptr);
        wchar_t buffer[MAX_PATH] = {};
        ASSERT_EQ(fn(nullptr, 28 /* CSIDL_LOCAL_APPDATA */, nullptr, 0, buffer), S_OK);
        expected = buffer;
        FreeLibrary(shell);
    }
    // This process's HKEY_CURRENT_USER becomes a key of its own without the folder's value; the
    // prefix's value, which other processes read at the same time, stays as it is.
    PrivateHive currentUser(HKEY_CURRENT_USER);
    ASSERT_TRUE(currentUser.Active());
    // Confirms that the replacement hive lacks the value; otherwise the next check could pass by
    // reading the registry instead of asking the shell.
    ASSERT_EQ(RawString(HKEY_CURRENT_USER, KEY_WOW64_64KEY, kShellFolders, L"Local AppData"), L"");
    EXPECT_EQ(GetSpecialFolderPath(Id(SpecialFolder::LocalAppData)), expected);
    // Two empty strings would satisfy the comparison above, so the shell's answer must also hold a
    // path.
    EXPECT_FALSE(expected.empty());
}

}  // namespace
