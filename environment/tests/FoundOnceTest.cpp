#include "environment/FoundOnce.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "environment/NamespaceResolver.h"
#include "tests/support/ImportFaults.h"

namespace {

using qv::environment::FoundOnce;

// Each row: what the reads give, one per call, until one gives a text; what every call answers.
TEST(FoundOnce, ReadsUntilATextIsFoundAndKeepsIt) {
    const struct {
        const char* label;
        std::vector<std::wstring> reads;
        std::vector<std::wstring> answers;
        std::size_t readCalls;
    } cases[] = {
        {"found at once", {L"C:\\PF", L"other"}, {L"C:\\PF", L"C:\\PF", L"C:\\PF"}, 1},
        {"nothing, then found", {L"", L"", L"C:\\PF", L"other"}, {L"", L"", L"C:\\PF", L"C:\\PF"}, 3},
        {"never found", {L"", L"", L""}, {L"", L"", L""}, 3},
    };
    for (const auto& c : cases) {
        FoundOnce once;
        std::size_t calls = 0;
        std::vector<std::wstring> answers;
        for (std::size_t call = 0; call < c.answers.size(); ++call)
            answers.push_back(once.Get([&] { return c.reads.at(calls++); }));
        EXPECT_EQ(answers, c.answers) << c.label;
        EXPECT_EQ(calls, c.readCalls) << c.label;
    }
}

TEST(FoundOnce, AReadThatThrowsLeavesNothingBehind) {
    FoundOnce once;
    EXPECT_THROW(once.Get([]() -> std::wstring { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_EQ(once.Get([] { return std::wstring(L"later"); }), L"later") << "the lock was given back, nothing kept";
}

// The plug-in computes the namespace again for each library while none is found: the Program
// Files directories are read from the registry only the first time.
TEST(FoundOnce, ProgramFilesDirectoriesAreReadOncePerProcess) {
    qv::environment::NamespaceResolver resolver;
    const std::wstring programFiles = resolver.ProgramFilesDirectory();
    const std::wstring programFilesX86 = resolver.ProgramFilesX86Directory();
    ASSERT_FALSE(programFiles.empty());
    ASSERT_FALSE(programFilesX86.empty());
    testing_support::ImportFaults counted(GetModuleHandleW(nullptr));
    ASSERT_TRUE(counted.Ready());
    ASSERT_TRUE(counted.Count("ADVAPI32.dll", "RegOpenKeyExW"));
    for (int again = 0; again < 2; ++again) {
        qv::environment::NamespaceResolver fresh;
        EXPECT_EQ(fresh.ProgramFilesDirectory(), programFiles);
        EXPECT_EQ(fresh.ProgramFilesX86Directory(), programFilesX86);
    }
    EXPECT_EQ(counted.Calls("ADVAPI32.dll", "RegOpenKeyExW"), 0u);
}

}  // namespace
