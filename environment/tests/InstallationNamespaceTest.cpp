// End to end with real files: a probe host executable copied below the prefix's Program Files
// directories prints the namespace that GetInstallationNamespace(nullptr) resolves for it.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "environment/tests/ProbeProcess.h"
#include "environment/tests/NamespaceFileCases.h"
#include "tests/support/RegistryValueText.h"
#include "tests/support/TestFiles.h"
#include "base/Text.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestFiles.h"

using namespace std::string_literals;
using testfiles::Utf16;

using testing_support::TemporaryFolder;

namespace {

// The caller names the registry view, so the values compared do not depend on whether this test is
// built as a 32-bit or 64-bit program.
std::wstring ProgramFilesValue(REGSAM view, const wchar_t* name) {
    return testing_support::RegistryValueText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", name,
                                              view);
}

// The Program Files directories of the prefix: the 64-bit one and, on 64-bit Windows, the
// 32-bit one (32-bit Windows has only the first).
std::vector<std::wstring> ProgramFilesDirectories() {
    // The 64-bit directory is always entry 0. The second entry is added only when it exists and
    // differs, so the list holds one or two paths and its size tells SetUp which parameters can
    // run.
    std::vector<std::wstring> directories{ProgramFilesValue(KEY_WOW64_64KEY, L"ProgramFilesDir")};
    const std::wstring x86 = ProgramFilesValue(KEY_WOW64_64KEY, L"ProgramFilesDir (x86)");
    if (!x86.empty() && x86 != directories.front()) directories.push_back(x86);
    return directories;
}

// An installation of its own below one Program Files directory:
//   <Program Files>\QvVendor-<pid>-<n>\Product\bin\host.exe
class Installation {
public:
    // An empty bin puts host.exe straight into the vendor directory. The steps are chained with
    // &&, so the first one that fails stops the rest and leaves valid_ false; host_ is set either
    // way, so a test has to check Valid() before it runs the host.
    explicit Installation(const std::wstring& programFiles, const std::wstring& bin = L"Product\\bin")
        : vendor_(programFiles, L"QvVendor"), programFiles_(programFiles) {
        const std::wstring directory = bin.empty() ? vendor_.Path() : vendor_.Path() + L"\\" + bin;
        valid_ = vendor_.Created() && testing_support::CreateDirectories(directory) &&
                 CopyFileW(probe::Executable().c_str(), (directory + L"\\host.exe").c_str(), FALSE);
        host_ = directory + L"\\host.exe";
    }
    // Files from PutAbove lie in the real Program Files directory, beside the vendor folder and
    // not in it, so they are deleted one by one here. One left behind would stay in a directory
    // that other programs and tests share.
    ~Installation() {
        for (const std::wstring& file : outside_) DeleteFileW(file.c_str());
    }

    bool Valid() const { return valid_; }
    const std::wstring& Host() const { return host_; }
    const std::wstring& Vendor() const { return vendor_.Path(); }
    std::wstring Product() const { return vendor_.Path() + L"\\Product"; }
    // Cuts host_ at its last backslash, so this is the directory that holds host.exe; for an
    // installation made with an empty bin it equals Vendor().
    std::wstring Bin() const { return host_.substr(0, host_.rfind(L'\\')); }

    static bool Put(const std::wstring& directory, const std::string& bytes) {
        return testing_support::WriteWholeFile(directory + L"\\namespace.txt", bytes);
    }
    static void Remove(const std::wstring& directory) { DeleteFileW((directory + L"\\namespace.txt").c_str()); }
    // A namespace file in the Program Files directory itself, above the installation.
    bool PutAbove(const std::string& bytes) {
        // The path is noted before the write, so the destructor also deletes a file that was
        // created but not completely written.
        outside_.push_back(programFiles_ + L"\\namespace.txt");
        return testing_support::WriteWholeFile(outside_.back(), bytes);
    }

private:
    TemporaryFolder vendor_;
    std::wstring programFiles_;
    std::wstring host_;
    std::vector<std::wstring> outside_;
    bool valid_ = false;
};

// The parameter is an index into ProgramFilesDirectories(): 0 for the first directory, 1 for the
// 32-bit one where there is a second.
class InstallationNamespaceTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const std::vector<std::wstring> directories = ProgramFilesDirectories();
        // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies
        // can rely on programFiles being set.
        if (GetParam() >= static_cast<int>(directories.size()))
            GTEST_SKIP() << "32-bit Windows has a single Program Files directory";
        programFiles = directories[GetParam()];
        ASSERT_FALSE(programFiles.empty());
        ASSERT_NE(GetFileAttributesW(probe::Executable().c_str()), INVALID_FILE_ATTRIBUTES);
    }
    std::wstring programFiles;
};

// A found namespace is kept for the life of a process, so the changed answers below depend on each
// Run starting a new host. One run without steps gives one answer, hence the single-element lists.
TEST_P(InstallationNamespaceTest, FindsTheFileOnTheWayUpToTheTopDirectory) {
    Installation install(programFiles);
    ASSERT_TRUE(install.Valid());
    EXPECT_EQ(probe::Run(install.Host()), std::vector<std::wstring>{L""}) << "no file anywhere";

    ASSERT_TRUE(Installation::Put(install.Product(), Utf16(L"abc")));
    EXPECT_EQ(probe::Run(install.Host()), std::vector<std::wstring>{L"abc"});

    ASSERT_TRUE(Installation::Put(install.Bin(), Utf16(L"near")));
    EXPECT_EQ(probe::Run(install.Host()), std::vector<std::wstring>{L"near"}) << "nearest wins";

    // Both lower files have to go first, since either would be found before the one in the vendor
    // directory.
    Installation::Remove(install.Bin());
    Installation::Remove(install.Product());
    ASSERT_TRUE(Installation::Put(install.Vendor(), Utf16(L"top")));
    EXPECT_EQ(probe::Run(install.Host()), std::vector<std::wstring>{L"top"})
        << "the top installation directory is read";
}

// The file in Program Files stays in place for both halves: the first host must not find it, and
// the second must find its own file instead.
TEST_P(InstallationNamespaceTest, NothingAboveTheTopDirectoryIsRead) {
    Installation install(programFiles);
    ASSERT_TRUE(install.Valid());
    ASSERT_TRUE(install.PutAbove(Utf16(L"above")));
    EXPECT_EQ(probe::Run(install.Host()), std::vector<std::wstring>{L""});

    Installation direct(programFiles, L"");  // host directly in the top directory
    ASSERT_TRUE(direct.Valid());
    // Here the directory of the host is also the top installation directory, so the walk starts
    // and ends in the same place.
    ASSERT_TRUE(Installation::Put(direct.Vendor(), Utf16(L"own")));
    EXPECT_EQ(probe::Run(direct.Host()), std::vector<std::wstring>{L"own"});
}

TEST_P(InstallationNamespaceTest, FileContentsDecideTheNamespace) {
    Installation install(programFiles);
    ASSERT_TRUE(install.Valid());
    // Text with a dot, slash or backslash gives no namespace at all, not a shortened one. The size
    // limit is 512 bytes: two for the mark leave 510, or 255 units, so the 300-unit file (602
    // bytes) yields its first 255. In the odd-length case the seventh byte has no partner and is
    // dropped.
    const struct {
        const char* label;
        std::string bytes;
        std::wstring expected;
    } cases[] = {
        {"line end kept", Utf16(L"abc\r\n"), L"abc\r\n"},
        {"dot", Utf16(L"a.b"), L""},
        {"parent reference", Utf16(L"..\\x"), L""},
        {"slash", Utf16(L"a/b"), L""},
        {"backslash", Utf16(L"a\\b"), L""},
        {"no byte-order mark", Utf16(L"abc", false), L""},
        {"utf-8", "abc", L""},
        {"empty", "", L""},
        {"odd length", Utf16(L"ns") + "!", L"ns"},
        {"larger than 512 bytes", Utf16(std::wstring(300, L'w')), std::wstring(255, L'w')},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Installation::Put(install.Product(), c.bytes)) << c.label;
        EXPECT_EQ(probe::Run(install.Host()), std::vector<std::wstring>{c.expected}) << c.label;
    }
}

// A run with steps gives one answer at the start and one after each step, all from the same
// process: two steps give three answers, three steps give four.
TEST_P(InstallationNamespaceTest, CacheKeepsAFoundNamespaceAndRetriesAnEmptyOne) {
    Installation install(programFiles);
    ASSERT_TRUE(install.Valid());
    ASSERT_TRUE(Installation::Put(install.Product(), Utf16(L"abc")));
    const std::wstring product = install.Product();
    const std::vector<std::wstring> kept =
        probe::Run(install.Host(), L"",
                   {[&] { Installation::Remove(product); }, [&] { Installation::Put(product, Utf16(L"other")); }});
    EXPECT_EQ(kept, (std::vector<std::wstring>{L"abc", L"abc", L"abc"}));

    Installation::Remove(product);
    // The host starts without a file, then sees a refused name; both answers are empty and neither
    // is kept. Once "late" is found it stays, even after its file is removed.
    const std::vector<std::wstring> retried =
        probe::Run(install.Host(), L"",
                   {[&] { Installation::Put(product, Utf16(L"a.b")); },
                    [&] { Installation::Put(product, Utf16(L"late")); }, [&] { Installation::Remove(product); }});
    EXPECT_EQ(retried, (std::vector<std::wstring>{L"", L"", L"late", L"late"}));
}

TEST_P(InstallationNamespaceTest, ModulePathLongerThanMaxPath) {
    // Deep enough that the module's own directory lies beyond 256 and 512 characters: a cut
    // module path would never reach the file next to the module. Processes do not start from
    // such a path, libraries load from it: the probe resolves for a library module there.
    std::wstring deep = L"Product";
    while (programFiles.size() + deep.size() < 600) deep += L"\\" + std::wstring(40, L'd');
    // Each added component is 41 characters with its backslash. With a 16-character programFiles
    // and the 7 of "Product", 15 of them are needed: 16 + 7 + 615 = 638. The parts are kept at 40
    // characters because a single name has its own, much lower limit.
    Installation install(programFiles, deep);
    if (!install.Valid()) GTEST_SKIP() << "the file system refuses paths of this length";
    const std::wstring module = install.Bin() + L"\\module.dll";
    ASSERT_TRUE(CopyFileW(probe::Module().c_str(), module.c_str(), FALSE));
    ASSERT_GT(module.size(), static_cast<std::size_t>(2 * MAX_PATH));
    // The second file shows where the walk began: a start too high up would miss "deep" and answer
    // "top".
    ASSERT_TRUE(Installation::Put(install.Bin(), Utf16(L"deep")));
    ASSERT_TRUE(Installation::Put(install.Vendor(), Utf16(L"top")));
    // The quotes keep a path with spaces as one argument; the probe enters its module mode only
    // when it counts exactly three.
    EXPECT_EQ(probe::Run(probe::Executable(), L"module \"" + module + L"\""), std::vector<std::wstring>{L"deep"});

    // The same module at a short path of the same installation.
    const std::wstring shallow = install.Product() + L"\\module.dll";
    ASSERT_TRUE(CopyFileW(probe::Module().c_str(), shallow.c_str(), FALSE));
    // Product itself has no file, so the walk goes one directory further up and finds the
    // vendor's.
    EXPECT_EQ(probe::Run(probe::Executable(), L"module \"" + shallow + L"\""), std::vector<std::wstring>{L"top"});
}

TEST_P(InstallationNamespaceTest, ProgramFilesMatchesWhateverTheCase) {
    Installation install(programFiles);
    ASSERT_TRUE(install.Valid());
    ASSERT_TRUE(Installation::Put(install.Product(), Utf16(L"abc")));
    std::wstring upper = install.Host();
    // Only the Program Files part is changed to upper case; the rest of the path keeps its
    // spelling.
    CharUpperBuffW(&upper[0], static_cast<DWORD>(programFiles.size()));
    // If the directory were already in upper case, the run would prove nothing about matching.
    ASSERT_NE(upper, install.Host());
    EXPECT_EQ(probe::Run(upper), std::vector<std::wstring>{L"abc"});
}

// The values are fixed before the registry is read, so both are always registered and SetUp skips
// index 1 where there is no second directory.
INSTANTIATE_TEST_SUITE_P(ProgramFilesDirectories, InstallationNamespaceTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? "ProgramFiles" : "ProgramFilesX86";
                         });

// The file lies right next to the host, so the empty answer comes from the location and not from a
// missing file.
TEST(InstallationNamespaceProbe, HostOutsideProgramFilesHasNone) {
    TemporaryFolder directory(L"QvOutside");
    ASSERT_TRUE(directory.Created());
    const std::wstring host = directory.Path() + L"\\host.exe";
    ASSERT_TRUE(CopyFileW(probe::Executable().c_str(), host.c_str(), FALSE));
    ASSERT_TRUE(Installation::Put(directory.Path(), Utf16(L"abc")));
    EXPECT_EQ(probe::Run(host), std::vector<std::wstring>{L""});
}

}  // namespace
