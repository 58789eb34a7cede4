// The stand-ins export exactly the names of the closed libraries, and live only in
// bin/standins, where the default search order of a program in bin does not look.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/KIV2Api.h"
#include "platform/KPApi.h"
#include "standins/tests/StandinTestSupport.h"
#include "tests/support/BinFolders.h"

namespace {

// Reads the export names from the headers of a module mapped by the loader, where adding a
// relative address to the module handle gives a valid pointer. The 32-bit header type fits 32-bit
// DLLs only; in a 64-bit image the data directories lie at another offset.
std::set<std::string> exportNames(HMODULE module) {
    std::set<std::string> names;
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A module without an export directory gives an empty set, which then fails the comparison in
    // the test.
    if (entry.VirtualAddress == 0) return names;
    const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* nameTable = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
    for (DWORD i = 0; i < directory->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char*>(base + nameTable[i]));
    // A function exported by ordinal alone has an entry in the function table but no name, so the
    // set could not show it. Five functions with four names would fail here.
    EXPECT_EQ(directory->NumberOfFunctions, directory->NumberOfNames) << "no exports by ordinal only";
    return names;
}

HMODULE loadFromStandins(const wchar_t* name) {
    const std::wstring path = standin_test::standinDirectory() + L"\\" + name;
    // With this flag and a full path, the DLL's own dependencies are looked for in its folder
    // first, not in the folder of the test program.
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

TEST(StandinExports, CoreExportsExactlyTheFourNames) {
    HMODULE core = loadFromStandins(L"kiv2_api32.dll");
    ASSERT_NE(core, nullptr);
    // Comparing whole sets catches an additional export as well as a missing one.
    EXPECT_EQ(exportNames(core), (std::set<std::string>{kKIV2RegisterPluginExport, kKIV2RemovePluginExport,
                                                        kKIV2ConfigureDriverExport, kKIV2DelayLoadHelperExport}));
    auto helper = reinterpret_cast<std::int32_t(__stdcall*)()>(
        reinterpret_cast<void*>(GetProcAddress(core, kKIV2DelayLoadHelperExport)));
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper(), 0);
    // The helper pointer is valid only while the module is loaded, so the call has to come before
    // this.
    FreeLibrary(core);
}

TEST(StandinExports, SettingsPlatformExportsExactlyTheTwelveNames) {
    HMODULE platform = loadFromStandins(L"kpapi32.dll");
    ASSERT_NE(platform, nullptr);
    // The names must be plain: a decorated __stdcall name such as _Name@4 would not match.
    EXPECT_EQ(exportNames(platform),
              (std::set<std::string>{"QVKP_DelayLoadInitialize", "QVKP_InitializeScanningPlatformContext",
                                     "QVKP_UninitializeScanningPlatformContext", "QVKP_QueryUserData",
                                     "QVKP_ExecuteCommand", "QVKP_GetSettingInt", "QVKP_GetSettingString",
                                     "QVKP_GetSettingMultiString", "QVKP_QuerySettingValue", "QVKP_SetSettingInt",
                                     "QVKP_SetSettingString", "QVKP_FreeMemory"}));
    FreeLibrary(platform);
}

TEST(StandinExports, LibrariesAreNotBesideThePrograms) {
    for (const wchar_t* name : {L"kiv2_api32.dll", L"kpapi32.dll"}) {
        const std::wstring besideProgram = testing_support::BinDirectory() + L"\\" + name;
        EXPECT_EQ(GetFileAttributesW(besideProgram.c_str()), INVALID_FILE_ATTRIBUTES)
            << "a stand-in in bin would be found by the default search order";
    }
    EXPECT_NE(testing_support::BinDirectory(), standin_test::standinDirectory());
}
