/*
 * Checks how a module path leads to a namespace, first on directories that exist only in memory,
 * then against the registry and real files. LayoutResolver replaces the virtual reads, so
 * FindNamespace runs its own walk while the test supplies the contents and sees which directories
 * were asked for. The registry test fetches its expected values through a separate helper.
 * NamespaceFileTest writes namespace.txt into a temporary folder and calls ReadNamespaceFile
 * directly, once with a second process locking the file. The last test asks
 * GetInstallationNamespace about modules of the test process itself.
 */
#include "environment/NamespaceResolver.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "environment/InstallationNamespace.h"
#include "environment/tests/ProbeProcess.h"
#include "environment/tests/NamespaceFileCases.h"
#include "tests/support/RegistryValueText.h"
#include "tests/support/TestFiles.h"
#include "base/Text.h"
#include "tests/support/TemporaryFolder.h"

using namespace std::string_literals;
using qv::environment::GetInstallationNamespace;
using qv::environment::NamespaceResolver;
using testfiles::Utf16;

using testing_support::TemporaryFolder;

namespace {

// The walk over a file layout that exists only in the map: records which directories it read.
class LayoutResolver : public NamespaceResolver {
public:
    std::wstring programFiles = L"C:\\Program Files";
    std::wstring programFilesX86 = L"C:\\Program Files (x86)";
    // Keys are compared exactly, case included, so a key must be spelled just as the walk derives
    // it from the module path.
    std::map<std::wstring, std::wstring> files;  // directory -> namespace in it
    std::vector<std::wstring> read;

    // The directory is recorded before the lookup, so misses are listed too and the tests can
    // check both the order of the walk and where it ended.
    std::wstring ReadNamespaceFile(const std::wstring& directory) override {
        read.push_back(directory);
        const auto found = files.find(directory);
        return found == files.end() ? std::wstring() : found->second;
    }
    std::wstring ProgramFilesDirectory() override { return programFiles; }
    std::wstring ProgramFilesX86Directory() override { return programFilesX86; }
};

// Slot n (n >= 1) is table index n + 1: the virtual destructor fills two entries (Itanium ABI).
template <typename Pointer>
std::uintptr_t TableIndex(Pointer member) {
    // In this ABI a pointer to a virtual member starts with a word holding 1 plus the byte offset
    // in the table. With 8-byte pointers, index 2 is stored as 17, and (17 - 1) / 8 gives 2 again.
    // The pointer is larger than one word, so memcpy takes just its first.
    std::uintptr_t raw = 0;
    std::memcpy(&raw, &member, sizeof(raw));
    return (raw - 1) / sizeof(void*);
}

// The order of the virtual declarations is fixed by these numbers: moving one, or adding another
// ahead of them, shifts the indexes and fails here.
TEST(NamespaceResolver, VirtualSlotsInTheirOrder) {
    using N = NamespaceResolver;
    EXPECT_EQ(TableIndex(&N::SearchUpward), 2u);
    EXPECT_EQ(TableIndex(&N::ReadNamespaceFile), 3u);
    EXPECT_EQ(TableIndex(&N::ProgramFilesDirectory), 4u);
    EXPECT_EQ(TableIndex(&N::ProgramFilesX86Directory), 5u);
    EXPECT_EQ(TableIndex(&N::IsUnderProgramFiles), 6u);
}

// The walk for this path can read three directories: bin, Product and Vendor, the last being the
// top installation directory.
const std::wstring kHost = L"C:\\Program Files\\Vendor\\Product\\bin\\host.exe";

TEST(NamespaceResolver, ReadsFromTheModulesDirectoryUpToTheTopInstallationDirectory) {
    LayoutResolver resolver;
    resolver.files[L"C:\\Program Files\\Vendor\\Product"] = L"abc";
    EXPECT_EQ(resolver.FindNamespace(kHost), L"abc");
    // Vendor is absent from the list because the walk ends at the first directory that gives a
    // namespace.
    EXPECT_EQ(resolver.read, (std::vector<std::wstring>{L"C:\\Program Files\\Vendor\\Product\\bin",
                                                        L"C:\\Program Files\\Vendor\\Product"}));
}

TEST(NamespaceResolver, NearestFileWins) {
    LayoutResolver resolver;
    resolver.files[L"C:\\Program Files\\Vendor\\Product\\bin"] = L"near";
    resolver.files[L"C:\\Program Files\\Vendor"] = L"far";
    EXPECT_EQ(resolver.FindNamespace(kHost), L"near");
    EXPECT_EQ(resolver.read.size(), 1u);
}

TEST(NamespaceResolver, ReadsTheStopDirectoryAndNothingAboveIt) {
    LayoutResolver found;
    found.files[L"C:\\Program Files\\Vendor"] = L"top";
    EXPECT_EQ(found.FindNamespace(kHost), L"top");

    LayoutResolver above;
    // Both files lie above the stop directory, so a walk that went one step too far would return
    // "above" instead of nothing.
    above.files[L"C:\\Program Files"] = L"above";
    above.files[L"C:"] = L"drive";
    EXPECT_EQ(above.FindNamespace(kHost), L"");
    EXPECT_EQ(above.read,
              (std::vector<std::wstring>{L"C:\\Program Files\\Vendor\\Product\\bin",
                                         L"C:\\Program Files\\Vendor\\Product", L"C:\\Program Files\\Vendor"}));
}

TEST(NamespaceResolver, MatchesProgramFilesWithoutCaseAndStopsAtTheSameDirectory) {
    LayoutResolver resolver;
    resolver.files[L"C:\\PROGRAM FILES\\VENDOR\\PRODUCT"] = L"abc";
    EXPECT_EQ(resolver.FindNamespace(L"C:\\PROGRAM FILES\\VENDOR\\PRODUCT\\host.exe"), L"abc");

    LayoutResolver stop;
    EXPECT_EQ(stop.FindNamespace(L"c:\\program files\\vendor\\Product\\host.exe"), L"");
    // The two reads are Product and vendor. A stop that compared case would miss vendor and go on
    // upward, making the count larger.
    EXPECT_EQ(stop.read.size(), 2u) << "vendor is the stop directory whatever its case";
}

// The layout holds files that a wrong match would pick up, and the read list must stay empty: such
// a path is turned away before any directory is read. "Program FilesX" begins with the right text
// but lacks the backslash that must follow it.
TEST(NamespaceResolver, ModulesOutsideAnInstallationDirectoryHaveNone) {
    const wchar_t* paths[] = {
        L"C:\\Program Files\\host.exe",            // directly in Program Files
        L"C:\\Program Files\\\\Vendor\\host.exe",  // a backslash right after the prefix
        L"C:\\Other\\Vendor\\host.exe",           L"C:\\Program FilesX\\Vendor\\host.exe", L"C:\\Program Files", L"",
    };
    for (const wchar_t* path : paths) {
        LayoutResolver resolver;
        resolver.files[L"C:\\Program Files"] = L"abc";
        resolver.files[L"C:\\Other\\Vendor"] = L"abc";
        EXPECT_EQ(resolver.FindNamespace(path), L"") << qv::base::Utf16ToUtf8(path);
        EXPECT_TRUE(resolver.read.empty()) << qv::base::Utf16ToUtf8(path);
    }
}

TEST(NamespaceResolver, FallsBackToTheThirtyTwoBitProgramFiles) {
    LayoutResolver resolver;
    // The 64-bit directory is a textual prefix of this one, but a space follows it where a
    // backslash is needed, so the first comparison has to fail before the second directory is
    // tried.
    resolver.files[L"C:\\Program Files (x86)\\Vendor"] = L"x86";
    EXPECT_EQ(resolver.FindNamespace(L"C:\\Program Files (x86)\\Vendor\\host.exe"), L"x86");

    LayoutResolver noSixtyFour;  // 32-bit Windows: only one Program Files directory
    // An empty directory must count as no match; taken as a prefix it would fit any path.
    noSixtyFour.programFiles.clear();
    noSixtyFour.programFilesX86 = L"C:\\Program Files\\";  // a value with a trailing backslash
    noSixtyFour.files[L"C:\\Program Files\\Vendor"] = L"one";
    EXPECT_EQ(noSixtyFour.FindNamespace(L"C:\\Program Files\\Vendor\\host.exe"), L"one");

    LayoutResolver neither;
    neither.programFiles.clear();
    neither.programFilesX86.clear();
    EXPECT_EQ(neither.FindNamespace(kHost), L"");
}

TEST(NamespaceResolver, ProgramFilesDirectoriesComeFromTheRegistryViews) {
    auto raw = [](REGSAM view, const wchar_t* name) {
        return testing_support::RegistryValueText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                                  name, view);
    };
    NamespaceResolver resolver;
    EXPECT_EQ(resolver.ProgramFilesDirectory(), raw(KEY_WOW64_64KEY, L"ProgramFilesDir"));
    // Repeats the resolver's own fallback: the plain value is used where the "(x86)" one does not
    // exist.
    std::wstring x86 = raw(0, L"ProgramFilesDir (x86)");
    if (x86.empty()) x86 = raw(0, L"ProgramFilesDir");
    EXPECT_EQ(resolver.ProgramFilesX86Directory(), x86);
    // Without this, two failed reads would compare equal and the check above would pass on empty
    // strings.
    EXPECT_FALSE(x86.empty());

    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    // True for a 32-bit process on 64-bit Windows, where the two directories differ. On 32-bit
    // Windows both calls end at the same ProgramFilesDir value.
    if (wow64)
        EXPECT_NE(resolver.ProgramFilesDirectory(), resolver.ProgramFilesX86Directory());
    else
        EXPECT_EQ(resolver.ProgramFilesDirectory(), resolver.ProgramFilesX86Directory());
}

// ---- The namespace file itself ----

class NamespaceFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(directory.Created()); }
    std::wstring File() const { return directory.Path() + L"\\namespace.txt"; }

    // The fixture is built anew for each test, so every test starts with its own folder and no
    // namespace file in it.
    TemporaryFolder directory{L"QvNamespaceFile"};
    NamespaceResolver resolver;
};

// The table is the one used for the decoding alone, so a mismatch only here points to the file
// reading. "a.b" comes back unchanged because names are not judged at this level.
TEST_F(NamespaceFileTest, ReadsUtf16AfterTheByteOrderMark) {
    for (const testfiles::NamespaceFileCase& c : testfiles::NamespaceFileCases()) {
        ASSERT_TRUE(testing_support::WriteWholeFile(File(), c.bytes)) << c.label;
        EXPECT_EQ(resolver.ReadNamespaceFile(directory.Path()), c.expected) << c.label;
    }
}

TEST_F(NamespaceFileTest, UnreadableFilesHoldNoNamespace) {
    EXPECT_EQ(resolver.ReadNamespaceFile(directory.Path()), L"") << "missing";
    EXPECT_EQ(resolver.ReadNamespaceFile(directory.Path() + L"\\no such dir"), L"");

    // A directory of that name cannot be opened as a file.
    ASSERT_TRUE(CreateDirectoryW(File().c_str(), nullptr));
    EXPECT_EQ(resolver.ReadNamespaceFile(directory.Path()), L"") << "directory";
    // The directory has to go before a file of the same name can be written below.
    ASSERT_TRUE(RemoveDirectoryW(File().c_str()));

    // Opened elsewhere without sharing: the open fails.
    ASSERT_TRUE(testing_support::WriteWholeFile(File(), Utf16(L"abc")));
    // A share mode of 0 refuses every other open until this handle is closed.
    HANDLE exclusive =
        CreateFileW(File().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(resolver.ReadNamespaceFile(directory.Path()), L"") << "sharing violation";
    CloseHandle(exclusive);
    // The same resolver now succeeds, so it keeps no memory of the failed attempts.
    EXPECT_EQ(resolver.ReadNamespaceFile(directory.Path()), L"abc") << "readable again";
}

TEST_F(NamespaceFileTest, FailedReadHoldsNoNamespace) {
    // The open succeeds but the read fails: another process holds a lock on the bytes.
    ASSERT_TRUE(testing_support::WriteWholeFile(File(), Utf16(L"abc")));
    {
        // The inner block ends the locker's life before the last check, which needs the lock to be
        // gone.
        probe::Process locker(probe::Executable(), L"lock \"" + File() + L"\"");
        ASSERT_TRUE(locker.Started());
        // Waiting for this line ensures the lock is held before anything is read; otherwise the
        // result would depend on timing.
        ASSERT_EQ(locker.ReadLine(), "locked");
        // Write sharing is needed because the locker has the file open for writing. A one-byte
        // read then shows whether the lock really blocks reads on this system.
        HANDLE check = CreateFileW(File().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(check, INVALID_HANDLE_VALUE);
        char byte = 0;
        DWORD got = 0;
        const BOOL readable = ReadFile(check, &byte, 1, &got, nullptr);
        CloseHandle(check);
        if (readable)
            GTEST_SKIP() << "Wine does not apply byte-range locks to reads, so a failing read "
                            "cannot be produced here; on Windows the locked file reads empty";
        EXPECT_EQ(resolver.ReadNamespaceFile(directory.Path()), L"") << "locked bytes";
    }
    EXPECT_EQ(resolver.ReadNamespaceFile(directory.Path()), L"abc") << "readable again";
}

TEST(InstallationNamespace, ProcessOutsideProgramFilesHasNone) {
    // This test executable lives in the build tree, outside both Program Files directories.
    EXPECT_EQ(GetInstallationNamespace(nullptr), L"");
    // A system library lies in the Windows directory, so asking for a given module instead of the
    // host program gives nothing either.
    EXPECT_EQ(GetInstallationNamespace(GetModuleHandleW(L"kernel32.dll")), L"");
}

}  // namespace
