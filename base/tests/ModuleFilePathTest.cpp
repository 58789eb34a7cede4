// A module's file path read whole, on each side of the lengths where the read grows its buffer.
#include "base/ModuleFilePath.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/UniqueAny.h"
#include "tests/support/BinFolders.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestFiles.h"

namespace {

using qv::base::ModuleFilePath;

constexpr wchar_t kProbe[] = L"qv_base_module_path_probe.dll";

// A path of exactly `length` units below `root`: folders of 100 units, then a file name that
// takes the rest.
std::wstring PathOfLength(const std::wstring& root, std::size_t length) {
    std::wstring path = root + L"\\";
    while (length - path.size() > 101 + 16) path += std::wstring(100, L'd') + L"\\";
    const std::size_t stem = length - path.size() - 4;
    return path + std::wstring(stem, L'p') + L".dll";
}

TEST(ModuleFilePath, ReadsPathsAroundEachBufferSizeWhole) {
    const testing_support::TemporaryFolder folder(L"QvModulePath");
    ASSERT_TRUE(folder.Created());
    const std::wstring probe = testing_support::BinDirectory() + L"\\" + kProbe;
    // 256 units is the first buffer: a path that fills it may have been cut, and is read again.
    for (const std::size_t length : {200u, 255u, 256u, 257u, 511u, 512u, 513u, 1100u}) {
        ASSERT_GT(length, folder.Path().size() + 24) << "the temporary folder's path is too long for this case";
        const std::wstring path = PathOfLength(folder.Path(), length);
        ASSERT_EQ(path.size(), length);
        ASSERT_TRUE(testing_support::CreateDirectories(path.substr(0, path.rfind(L'\\')))) << length;
        ASSERT_TRUE(CopyFileW(probe.c_str(), path.c_str(), FALSE)) << length << ": " << GetLastError();
        const qv::base::UniqueModule module(LoadLibraryW(path.c_str()));
        ASSERT_TRUE(module) << length << ": " << GetLastError();
        EXPECT_EQ(ModuleFilePath(module.Get()), path) << length;
    }
}

TEST(ModuleFilePath, IsEmptyForAModuleThatIsNotLoaded) {
    const std::wstring probe = testing_support::BinDirectory() + L"\\" + kProbe;
    HMODULE module = LoadLibraryW(probe.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(ModuleFilePath(module), probe);
    ASSERT_TRUE(FreeLibrary(module));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(ModuleFilePath(module), L"");
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "the system's reason is left to the caller";
}

}  // namespace
