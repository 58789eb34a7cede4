/*
 * Checks FileContext by what it leaves on disk and in the registry's and mutexes' names, comparing
 * whole files byte for byte. A test stores its registry values, builds a context, calls Initialize
 * and then writes, because the folder, the size limit and the mutex name are settled by
 * Initialize. Several contexts with the same root, product and component play several processes:
 * they meet through the log files, the rotation count and the named mutex. States that are hard to
 * bring about on demand come from import faults or from replacement Path and File classes.
 */
#include <windows.h>
#include <sddl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/Text.h"
#include "logging/CriticalSection.h"
#include "logging/FileContext.h"
#include "logging/LogLevels.h"
#include "logging/ProcessIdentity.h"
#include "base/UniqueAny.h"
#include "logging/tests/LogTestSupport.h"
#include "logging/tests/ReparsePointAtName.h"
#include "tests/support/ImportFaults.h"

using namespace QvZrbLogging;
using namespace qv::base;
using logging_tests::Exists;
using logging_tests::FileSize;
using logging_tests::IsFolder;
using logging_tests::kLoggingKey;
using logging_tests::PrivateHives;
using logging_tests::ReadWholeFile;
using logging_tests::SplitLines;
using logging_tests::TempFolder;
using logging_tests::WriteFileBytes;
using ::testing::ElementsAre;

namespace {

// A private configuration whose machine root is a fresh folder.
class FileContextFixture : public ::testing::Test {
protected:
    // Runs before each test body, so a context made there finds a root that exists but is still
    // empty; the folders below it are left to Initialize.
    void SetUp() override { hives.SetMachineRoot(root.Path()); }

    // The context comes back uninitialised, with a Path made for it alone. The component is fixed
    // to "dns", so two calls with the same arguments give two independent writers of the same
    // files.
    std::unique_ptr<FileContext> Context(const std::wstring& nameSpace = L"", std::uint32_t flags = 0,
                                         const std::wstring& product = L"KIV") {
        return std::make_unique<FileContext>(new FileSystem::Path, nameSpace, product, L"dns", LogLevelInfo, flags);
    }
    // An initialised context of the plug-in's log, with the given "LogMaxSizeKB".
    std::unique_ptr<FileContext> Started(DWORD maxSizeKB) {
        // The value has to be stored before Initialize reads it. It sits at the product's key, one
        // level above KIV\dns, and applies to the component as long as that key has no value of
        // its own.
        hives.SetMachineDword(std::wstring(kLoggingKey) + L"\\KIV", L"LogMaxSizeKB", maxSizeKB);
        std::unique_ptr<FileContext> context = Context();
        // ASSERT_TRUE cannot stand here, as it returns without a value; a failure is therefore
        // recorded and the caller still gets its context.
        EXPECT_TRUE(context->Initialize(held));
        return context;
    }
    // Holds only for the fixture's own root and a namespace that adds no NS folder. Tests that
    // switch the root or name a namespace spell their paths out.
    std::wstring Folder() const { return root.Path() + L"\\Quorvex\\Log\\KIV"; }
    std::wstring Log(const wchar_t* name) const { return Folder() + L"\\" + name; }

    // Members are destroyed in reverse order, so the folder outlives the hives and the lock;
    // contexts local to a test are gone before all three.
    TempFolder root;
    PrivateHives hives;
    // Held for the whole test and passed as the proof to every context in it: the proof shows that
    // a lock is held, but is not tied to one particular context.
    logging_tests::HeldLock held;
};

// The line break is part of the line, so expected contents are plain sums of lines. Line(1) is 8
// bytes, which is enough to pass the 3-byte limit in one write.
std::string Line(int number) { return "line " + std::to_string(number) + "\r\n"; }

// Nothing reaches a context's operations without the proof of its owner's lock, and the proof is
// had only by holding a lock.
template <typename Context, typename = void>
struct WritableWithoutProof : std::false_type {};
// This specialisation is chosen only if Write compiles with a text alone; otherwise substitution
// fails quietly and the false primary stands. Adding an overload of Write without the proof would
// turn the value true and stop the build at the assertion below.
template <typename Context>
struct WritableWithoutProof<Context, std::void_t<decltype(std::declval<Context&>().Write(std::string()))>>
    : std::true_type {};
static_assert(!WritableWithoutProof<FileContext>::value);
// The conversion must stay implicit, so that a guard can be passed directly as the proof. The next
// two assertions close the other ways: a proof cannot be made from nothing, nor from a section,
// which by itself does not show that it was entered.
static_assert(std::is_convertible_v<const CriticalSectionLock&, FileContext::Held>);
static_assert(!std::is_default_constructible_v<FileContext::Held>);
static_assert(!std::is_constructible_v<FileContext::Held, CriticalSection&>);
// The lock is held for the whole of its guard's scope: nothing can leave it in the middle.
template <typename Section, typename = void>
struct LeavableInTheMiddle : std::false_type {};
// The same detection as above, applied to a Leave callable from outside the class: if one became
// accessible, a proof could outlive the lock it stands for.
template <typename Section>
struct LeavableInTheMiddle<Section, std::void_t<decltype(std::declval<Section&>().Leave())>> : std::true_type {};
static_assert(!LeavableInTheMiddle<CriticalSection>::value);

// What the context found and prepared, as the installation check shows it: before Initialize
// only what it was opened with, after it the process's standing, the root it asked for, the
// folder and the names.
TEST_F(FileContextFixture, DescriptionTellsWhatInitializeFoundAndPrepared) {
    // A named namespace and a set flag differ from the defaults of Context, so a description that
    // merely answered defaults would be noticed.
    std::unique_ptr<FileContext> context = Context(L"lm_corp", LogFlagUtc);
    const FileContext::Description before = context->Describe(held);
    EXPECT_EQ(before.nameSpace, L"lm_corp");
    EXPECT_EQ(before.product, L"KIV");
    EXPECT_EQ(before.component, L"dns");
    EXPECT_EQ(before.flags, static_cast<std::uint32_t>(LogFlagUtc));
    EXPECT_FALSE(before.initialised);
    EXPECT_EQ(before.folder, L"");
    EXPECT_EQ(before.currentFile, L"");
    EXPECT_EQ(before.mutexName, L"");

    ASSERT_TRUE(context->Initialize(held));
    const FileContext::Description after = context->Describe(held);
    EXPECT_TRUE(after.initialised);
    EXPECT_EQ(after.elevated, IsElevatedAdmin());
    // The expectations are computed from the process that runs the test, so it holds at any
    // standing. Elevation is asked first and rules out low integrity; the root kind follows the
    // same order: machine, low integrity, user.
    EXPECT_EQ(after.lowIntegrity, !after.elevated && IsLowIntegrity());
    EXPECT_EQ(after.rootKind, after.elevated ? RootMachine : after.lowIntegrity ? RootLowIntegrity : RootUser);
    EXPECT_EQ(after.folder, root.Path() + L"\\Quorvex\\NS\\lm_corp\\Log\\KIV");
    EXPECT_EQ(after.currentFile, after.folder + L"\\dns.log");
    // The mutex is named from the base path without ".log", so the name does not depend on which
    // numbered file is being handled.
    EXPECT_EQ(after.mutexName, logging_tests::LogMutexName(after.lowIntegrity, after.folder + L"\\dns"));
}

// The installation check prepares the log as the base context does: the folder and the names,
// the same as the log's own context gives them, and nothing else: no mutex, no file, no count.
TEST_F(FileContextFixture, BaseContextPreparesTheFolderAndNamesOnly) {
    FileContextBase base(new FileSystem::Path, L"", L"KIV", L"dns", 0);
    ASSERT_TRUE(base.Initialize(held));
    const FileContextBase::Description prepared = base.Describe(held);
    EXPECT_TRUE(IsFolder(prepared.folder));
    // Opening by name succeeds only while someone has the mutex open, so a null handle shows that
    // preparing the base context created none.
    EXPECT_FALSE(UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, prepared.mutexName.c_str())));
    WIN32_FIND_DATAW found;
    UniqueFindHandle anything(FindFirstFileW((prepared.folder + L"\\*.*").c_str(), &found));
    // An empty folder still lists "." and "..", so these two names are allowed and any third
    // entry, such as a log or a rotation count, fails the test.
    for (bool more = anything.IsValid(); more; more = FindNextFileW(anything.Get(), &found) != FALSE) {
        EXPECT_TRUE(found.cFileName == std::wstring(L".") || found.cFileName == std::wstring(L".."))
            << qv::base::Utf16ToUtf8(found.cFileName);
    }

    // The full context has to come second: its Initialize creates the mutex whose absence was
    // checked above.
    std::unique_ptr<FileContext> log = Context();
    ASSERT_TRUE(log->Initialize(held));
    const FileContext::Description logs = log->Describe(held);
    EXPECT_EQ(prepared.folder, logs.folder);
    EXPECT_EQ(prepared.basePath, logs.basePath);
    EXPECT_EQ(prepared.currentFile, logs.currentFile);
    EXPECT_EQ(prepared.mutexName, logs.mutexName);
    EXPECT_EQ(prepared.rootKind, logs.rootKind);
    EXPECT_TRUE(UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, logs.mutexName.c_str())));
}

struct LayoutCase {
    // Becomes the last part of the test's name through the generator below, so it may hold only
    // letters and digits and must differ from case to case.
    const char* name;
    const wchar_t* nameSpace;
    const wchar_t* folder;  // below the root
};

class Layout : public FileContextFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, NamespaceDecidesTheFolder) {
    std::unique_ptr<FileContext> context = Context(GetParam().nameSpace);
    ASSERT_TRUE(context->Initialize(held));
    const std::wstring folder = root.Path() + GetParam().folder;
    const FileContext::Description prepared = context->Describe(held);
    EXPECT_EQ(prepared.folder, folder);
    EXPECT_EQ(prepared.basePath, folder + L"\\dns");
    EXPECT_EQ(prepared.currentFile, folder + L"\\dns.log");
    EXPECT_TRUE(IsFolder(folder));
    // Number 0 is the current file and carries no number; from 1 on the number goes before the
    // extension. Asking for 12 shows that names are formed without regard to how many generations
    // are kept.
    EXPECT_EQ(context->FileName(held, 0), folder + L"\\dns.log");
    EXPECT_EQ(context->FileName(held, 1), folder + L"\\dns.1.log");
    EXPECT_EQ(context->FileName(held, 12), folder + L"\\dns.12.log");
    // The false of a second call means that nothing was prepared anew, not that the context is
    // unusable: the base path checked next is still in place.
    EXPECT_FALSE(context->Initialize(held));  // once per context
    EXPECT_EQ(context->Describe(held).basePath, folder + L"\\dns");
}

// The default names are matched exactly, case included: "default" adds no folder, while "Default"
// is treated as a namespace of its own and goes below NS.
INSTANTIATE_TEST_SUITE_P(Namespaces, Layout,
                         ::testing::Values(LayoutCase{"None", L"", L"\\Quorvex\\Log\\KIV"},
                                           LayoutCase{"Default", L"default", L"\\Quorvex\\Log\\KIV"},
                                           LayoutCase{"LmDefault", L"lm_default", L"\\Quorvex\\Log\\KIV"},
                                           LayoutCase{"VnoDefault", L"vno_default", L"\\Quorvex\\Log\\KIV"},
                                           LayoutCase{"CapitalDefault", L"Default",
                                                      L"\\Quorvex\\NS\\Default\\Log\\KIV"},
                                           LayoutCase{"Named", L"lm_corp", L"\\Quorvex\\NS\\lm_corp\\Log\\KIV"}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(FileContextFixture, UserSuffixOnlyForAnElevatedProcess) {
    if (!IsElevatedAdmin()) GTEST_SKIP() << "the suffix needs an elevated process";
    std::unique_ptr<FileContext> context = Context(L"", LogFlagUserSuffix);
    ASSERT_TRUE(context->Initialize(held));
    EXPECT_EQ(context->FileName(held, 0), Folder() + L"\\dns." + GetUserSidString() + L".log");

    // BuildBasePath is called directly with false, in place of Initialize, so the branch without a
    // suffix can be seen although this process is elevated. The flag is the same in both contexts.
    std::unique_ptr<FileContext> unelevated = Context(L"", LogFlagUserSuffix);
    ASSERT_TRUE(unelevated->BuildBasePath(held, root.Path(), false));
    EXPECT_EQ(unelevated->FileName(held, 0), Folder() + L"\\dns.log");
}

TEST_F(FileContextFixture, MutexIsNamedAfterTheFile) {
    std::unique_ptr<FileContext> context = Context();
    ASSERT_TRUE(context->Initialize(held));
    const FileContext::Description prepared = context->Describe(held);
    // MutexName only forms a name, for either integrity, and can be asked for both. The mutex that
    // really exists is the one in the description, which matches the process's own integrity.
    EXPECT_EQ(context->MutexName(held, false), logging_tests::LogMutexName(false, prepared.basePath));
    EXPECT_EQ(context->MutexName(held, true), logging_tests::LogMutexName(true, prepared.basePath));
    EXPECT_EQ(prepared.mutexName, context->MutexName(held, prepared.lowIntegrity));
    UniqueHandle shared(OpenMutexW(SYNCHRONIZE, FALSE, prepared.mutexName.c_str()));
    EXPECT_TRUE(shared);
}

TEST_F(FileContextFixture, PrivateMutexFlagSharesNoNamedMutex) {
    std::unique_ptr<FileContext> context = Context(L"", LogFlagPrivateMutex);
    ASSERT_TRUE(context->Initialize(held));
    EXPECT_EQ(context->Describe(held).mutexName, L"");
    // MutexName still answers the name a shared mutex would have; that nothing can be opened under
    // it shows the flag kept the context from creating one.
    UniqueHandle shared(OpenMutexW(SYNCHRONIZE, FALSE, context->MutexName(held, false).c_str()));
    EXPECT_FALSE(shared);
    context->Write(held, Line(1));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), Line(1));
}

TEST_F(FileContextFixture, EveryInitializeRenewsTheSizeLimit) {
    const std::wstring key = std::wstring(kLoggingKey) + L"\\KIV\\dns";
    std::unique_ptr<FileContext> context = Context();
    ASSERT_TRUE(context->Initialize(held));
    // With no value stored the limit is 50 KB, that is 50 * 1024 = 51200 bytes.
    EXPECT_EQ(context->SizeLimit(held), 51200u);
    // Values are in KB and limits in bytes: 2 gives 2048. 4194304 KB would be 2^32 bytes, one more
    // than 32 bits can hold, and ends like 0 does, with a limit of 3. The last case shows that a
    // normal value takes effect again after those two.
    const std::pair<DWORD, std::uint32_t> cases[] = {{2, 2048u}, {0, 3u}, {4194304, 3u}, {1, 1024u}};
    for (const auto& c : cases) {
        hives.SetMachineDword(key, L"LogMaxSizeKB", c.first);
        // The call answers false because the context is already initialised, yet it has read the
        // configuration again, as the new limit shows.
        EXPECT_FALSE(context->Initialize(held));
        EXPECT_EQ(context->SizeLimit(held), c.second) << c.first;
    }
}

TEST_F(FileContextFixture, AnswersTheConfigurationOfItsProductAndComponent) {
    std::unique_ptr<FileContext> context = Context();
    // Both questions can be asked before Initialize. With nothing stored, the level is the one
    // given to the constructor and debug output is off.
    EXPECT_EQ(context->ConfiguredLevel(held), LogLevelInfo);
    EXPECT_FALSE(context->DebugOutputEnabled(held));
    // The two values are stored at different depths on purpose: the level at the component's key,
    // the debug switch at the product's. Each is looked up on its own, so one may come from below
    // and the other from above.
    hives.SetMachineDword(std::wstring(kLoggingKey) + L"\\KIV\\dns", L"LogLevel", 6);
    hives.SetMachineDword(std::wstring(kLoggingKey) + L"\\KIV", L"DebugOutputLogging", 1);
    EXPECT_EQ(context->ConfiguredLevel(held), 6);
    EXPECT_TRUE(context->DebugOutputEnabled(held));
}

// A refresh reads the configuration once: Initialize takes the three values, and the level and
// the debug switch asked right after are the ones it read, even when the registry changed in
// between; asked again they are read anew.
TEST_F(FileContextFixture, TheRefreshsQuestionsAreAnsweredFromItsOneReading) {
    const std::wstring component = std::wstring(kLoggingKey) + L"\\KIV\\dns";
    hives.SetMachineDword(component, L"LogLevel", 2);
    hives.SetMachineDword(component, L"LogMaxSizeKB", 1);
    std::unique_ptr<FileContext> context = Context();
    // The second round repeats everything on an initialised context, where Initialize answers
    // false but must still take a fresh reading for the questions that follow.
    for (const bool first : {true, false}) {
        EXPECT_EQ(context->Initialize(held), first);
        EXPECT_EQ(context->SizeLimit(held), 1024u);
        hives.SetMachineDword(component, L"LogLevel", 6);
        hives.SetMachineDword(component, L"DebugOutputLogging", 1);
        // Each kept answer serves one question. After Initialize read level 2 and debug off, the
        // registry holds 6 and on: the first questions still get off and 2, the next ones on and
        // 6.
        EXPECT_FALSE(context->DebugOutputEnabled(held)) << "as Initialize read it";
        EXPECT_EQ(context->ConfiguredLevel(held), 2) << "as Initialize read it";
        EXPECT_TRUE(context->DebugOutputEnabled(held)) << "read anew";
        EXPECT_EQ(context->ConfiguredLevel(held), 6) << "read anew";
        // Puts the stored values back to what the first round began with, so the second Initialize
        // again reads level 2 and debug off.
        hives.SetMachineDword(component, L"LogLevel", 2);
        hives.SetMachineDword(component, L"DebugOutputLogging", 0);
    }
}

struct BadRootCase {
    const char* name;
    bool rootIsAFile;
};

class BadRoot : public FileContextFixture, public ::testing::WithParamInterface<BadRootCase> {};

TEST_P(BadRoot, GivesNoFolderNoMutexAndLosesLinesQuietly) {
    const std::wstring bad = root / L"unusable";
    if (GetParam().rootIsAFile) WriteFileBytes(bad, "file");
    hives.SetMachineRoot(bad);
    std::unique_ptr<FileContext> context = Context();
    EXPECT_FALSE(context->Initialize(held));
    const FileContext::Description failed = context->Describe(held);
    // A failed preparation still counts as done. That is why the later call answers false again
    // and makes no new attempt, while the folder name stays available for display.
    EXPECT_TRUE(failed.initialised);
    EXPECT_EQ(failed.folder, bad + L"\\Quorvex\\Log\\KIV") << "the folder it could not prepare";
    EXPECT_EQ(failed.basePath, L"");
    EXPECT_EQ(failed.currentFile, L"");
    EXPECT_EQ(failed.mutexName, L"");
    context->Write(held, Line(1));
    context->Flush(held);
    EXPECT_FALSE(context->Initialize(held));  // never retried
    // The file is read only in the case that has one; in the other both sides are empty texts.
    // With a file as root, this shows that neither Initialize nor Write touched its content.
    EXPECT_EQ(GetParam().rootIsAFile ? ReadWholeFile(bad) : std::string(), GetParam().rootIsAFile ? "file" : "");
    EXPECT_EQ(Exists(bad), GetParam().rootIsAFile);
}

INSTANTIATE_TEST_SUITE_P(Roots, BadRoot, ::testing::Values(BadRootCase{"Missing", false}, BadRootCase{"AFile", true}),
                         [](const ::testing::TestParamInfo<BadRootCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FileContextFixture, AppendsToWhatTheFileHolds) {
    std::unique_ptr<FileContext> context = Started(50);
    // The file can be laid down after Initialize because a context opens its log only with the
    // first line.
    WriteFileBytes(Log(L"dns.log"), "earlier\r\n");
    context->Write(held, Line(1));
    context->Write(held, Line(2));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), "earlier\r\n" + Line(1) + Line(2));
}

TEST_F(FileContextFixture, FlushCreatesNothingAndFlushesTheOpenFile) {
    std::unique_ptr<FileContext> context = Started(50);
    // Nothing has been written yet, so there is no open file; Flush has to leave it at that and
    // not create an empty log.
    context->Flush(held);
    EXPECT_FALSE(Exists(Log(L"dns.log")));
    context->Write(held, Line(1));
    context->Flush(held);
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), Line(1));
    // The file stays open between lines, shared: another writer can still move it away.
    ASSERT_TRUE(MoveFileExW(Log(L"dns.log").c_str(), Log(L"moved.log").c_str(), 0)) << GetLastError();
    // The open handle follows the renamed file, so Flush works on moved.log and must not open a
    // new file under the old name.
    context->Flush(held);
    EXPECT_FALSE(Exists(Log(L"dns.log")));
}

TEST_F(FileContextFixture, FileBelowTheLimitTakesOneMoreLineThenRotates) {
    std::unique_ptr<FileContext> context = Started(50);
    // One byte short of 50 * 1024 = 51200. The size is checked before a line is written, not
    // after: 51199 is below the limit, so the 8-byte line still goes in and leaves 51207 bytes.
    // The next write finds that size and rotates first.
    const std::string full(51199, 'x');
    WriteFileBytes(Log(L"dns.log"), full);
    context->Write(held, Line(1));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), full + Line(1));
    EXPECT_FALSE(Exists(Log(L"dns.1.log")));
    context->Write(held, Line(2));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.1.log")), full + Line(1));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), Line(2));
}

TEST_F(FileContextFixture, RotationShiftsTheGenerationsAndDropsTheOldest) {
    std::unique_ptr<FileContext> context = Started(1);
    // Exactly 1024 bytes, the limit itself: a file that has reached the limit is rotated, not just
    // one that has passed it.
    WriteFileBytes(Log(L"dns.log"), std::string(1024, 'c'));
    WriteFileBytes(Log(L"dns.1.log"), "one");
    WriteFileBytes(Log(L"dns.2.log"), "two");
    // One write moves everything one place: "one" goes from 1 to 2 and replaces "two", the full
    // file becomes 1, and the line starts a new current file. No third generation is made.
    context->Write(held, Line(1));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), Line(1));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.1.log")), std::string(1024, 'c'));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.2.log")), "one");
    EXPECT_FALSE(Exists(Log(L"dns.3.log")));
}

class TinyLimit : public FileContextFixture, public ::testing::WithParamInterface<DWORD> {};

TEST_P(TinyLimit, EveryFileHoldsOneLineAndThreeSurvive) {
    std::unique_ptr<FileContext> context = Started(GetParam());
    ASSERT_EQ(context->SizeLimit(held), 3u);
    for (int number = 1; number <= 5; ++number) context->Write(held, Line(number));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), Line(5));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.1.log")), Line(4));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.2.log")), Line(3));
    EXPECT_FALSE(Exists(Log(L"dns.3.log")));
    // Two bytes stay below the limit: the empty line before a started marker shares its file.
    context->Write(held, "\r\n");
    context->Write(held, Line(6));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), "\r\n" + Line(6));
}

INSTANTIATE_TEST_SUITE_P(MaxSizeKB, TinyLimit, ::testing::Values(0u, 4194304u));

TEST_F(FileContextFixture, SecondHardLinkIsNeverWrittenAndIsRotatedAway) {
    std::unique_ptr<FileContext> context = Started(50);
    const std::wstring outside = root / L"outside.txt";
    WriteFileBytes(outside, "someone else's");
    // Both names now lead to one file, so a line appended to dns.log would appear in outside.txt
    // as well.
    ASSERT_TRUE(CreateHardLinkW(Log(L"dns.log").c_str(), outside.c_str(), nullptr)) << GetLastError();

    context->Write(held, Line(1));
    EXPECT_EQ(ReadWholeFile(outside), "someone else's");
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), Line(1));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.1.log")), "someone else's");  // the link, moved aside
    // The file made by the first write has a single name, so this line is appended without another
    // rotation.
    context->Write(held, Line(2));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), Line(1) + Line(2));
    EXPECT_EQ(ReadWholeFile(outside), "someone else's");
}

TEST_F(FileContextFixture, RotationCountThatIsASecondLinkIsNeverWritten) {
    // The count is written through a mapping: a link placed at its name would let the writer
    // change another file. It is refused, and the writer closes its file after every line.
    hives.SetMachineDword(std::wstring(kLoggingKey) + L"\\KIV", L"LogMaxSizeKB", 50);
    std::unique_ptr<FileContext> context = Context();
    // The folders are made by hand because the link must already be in place when Initialize opens
    // the count. Initialize accepts folders that exist.
    ASSERT_TRUE(CreateDirectoryW((root.Path() + L"\\Quorvex").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root.Path() + L"\\Quorvex\\Log").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Folder().c_str(), nullptr));
    const std::wstring outside = root / L"outside.txt";
    WriteFileBytes(outside, "someone else's");
    ASSERT_TRUE(CreateHardLinkW(Log(L"dns.rotation").c_str(), outside.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(context->Initialize(held));

    for (int number = 1; number <= 3; ++number) context->Write(held, Line(number));
    EXPECT_EQ(ReadWholeFile(outside), "someone else's");
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), Line(1) + Line(2) + Line(3));
    // Nothing holds the file between lines: it can be replaced.
    WriteFileBytes(root / L"replacement.log", "new");
    EXPECT_TRUE(MoveFileExW((root / L"replacement.log").c_str(), Log(L"dns.log").c_str(), MOVEFILE_REPLACE_EXISTING))
        << GetLastError();
}

TEST_F(FileContextFixture, RotationCountAtAReparsePointIsNeitherFollowedNorUsed) {
    using Seam = logging_tests::ReparsePointAtName;
    hives.SetMachineDword(std::wstring(kLoggingKey) + L"\\KIV", L"LogMaxSizeKB", 50);
    std::unique_ptr<FileContext> context = Context();
    {
        // The replaced import is needed only while Initialize opens the count. The scope ends
        // before the lines are written, so those go through the ordinary functions.
        testing_support::ImportFaults faults(GetModuleHandleW(nullptr));
        ASSERT_TRUE(faults.Ready());
        ASSERT_TRUE(Seam::Install(faults, L".rotation"));
        ASSERT_TRUE(context->Initialize(held));
    }
    // Exactly one open at that name: after the refusal the context does not try again in another
    // way. The recorded flags show how the name was opened.
    ASSERT_EQ(Seam::Opens().size(), 1u);
    EXPECT_NE(Seam::Opens()[0] & FILE_FLAG_OPEN_REPARSE_POINT, 0u) << "the name was followed";
    // Refused before it was mapped: a mapping would have grown the new file to four bytes.
    EXPECT_EQ(FileSize(Log(L"dns.rotation")), 0u);
    for (int number = 1; number <= 3; ++number) context->Write(held, Line(number));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), Line(1) + Line(2) + Line(3));
}

TEST_F(FileContextFixture, Utf16FileIsRotatedAway) {
    std::unique_ptr<FileContext> context = Started(50);
    // The text is split in two because a hex escape takes in every hex digit that follows, and "a"
    // is one. The length of 6 is given because the zero bytes would otherwise end the string: two
    // bytes of mark and two characters of two bytes each.
    const std::string wide("\xFF\xFE"
                           "a\0b\0",
                           6);
    WriteFileBytes(Log(L"dns.log"), wide);
    context->Write(held, Line(1));
    EXPECT_EQ(ReadWholeFile(Log(L"dns.1.log")), wide);
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), Line(1));
}

// The numbers of the "busy <n>" lines of a file, in file order.
std::vector<int> BusyNumbers(const std::string& bytes) {
    std::vector<int> numbers;
    for (const std::string& line : SplitLines(bytes)) {
        // The prefix is looked for at position 0 only, so lines of the quiet writers are passed
        // over. stoi stops at the space before the padding: "busy 17 ppp" gives 17.
        if (line.rfind("busy ", 0) == 0) numbers.push_back(std::stoi(line.substr(5)));
    }
    return numbers;
}

TEST_F(FileContextFixture, WritersThatKeepQuietDoNotBlockAnotherWritersRotation) {
    // Three contexts of one file stand for three processes: two write a line each and then keep
    // quiet while the third rotates many times. Were a quiet writer to keep its generation open,
    // that name could be neither replaced nor reused, and rotations would fail or lose files.
    std::unique_ptr<FileContext> firstQuiet = Started(1);
    std::unique_ptr<FileContext> secondQuiet = Context();
    std::unique_ptr<FileContext> busy = Context();
    ASSERT_TRUE(secondQuiet->Initialize(held));
    ASSERT_TRUE(busy->Initialize(held));
    // Makes each line about 100 bytes, so a file reaches its 1024 bytes with the eleventh line.
    // The longest busy lines have 101 bytes, which gives 1111 for a full file and stays under the
    // bound of 1134 checked below.
    const std::string padding(90, 'p');
    firstQuiet->Write(held, "quiet 1 " + padding + "\r\n");
    for (int number = 1; number <= 200; ++number) {
        // By then the log has been rotated twice, so the second quiet writer last wrote to a
        // different generation than the first, and the two would block different names.
        if (number == 25) secondQuiet->Write(held, "quiet 2 " + padding + "\r\n");
        busy->Write(held, "busy " + std::to_string(number) + " " + padding + "\r\n");
    }

    std::vector<int> kept;
    // Read from the oldest to the newest, so the numbers join into one rising row and a lost or
    // repeated line shows as a step other than 1.
    for (const wchar_t* name : {L"dns.2.log", L"dns.1.log", L"dns.log"}) {
        EXPECT_LT(FileSize(Log(name)), 1024u + 110u) << qv::base::Utf16ToUtf8(name);
        std::vector<int> numbers = BusyNumbers(ReadWholeFile(Log(name)));
        kept.insert(kept.end(), numbers.begin(), numbers.end());
    }
    // The three files hold the newest lines without a gap.
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), 200);
    for (std::size_t index = 1; index < kept.size(); ++index) EXPECT_EQ(kept[index], kept[index - 1] + 1) << index;
    // Two full generations of eleven lines already give 22 numbers, before the current file is
    // counted. Without this bound a row shortened by a lost older generation could still pass.
    EXPECT_GE(kept.size(), 20u);
}

TEST_F(FileContextFixture, WriterWithALargerLimitFollowsAnotherWritersRotation) {
    // Each process reads "LogMaxSizeKB" on its own minute, so for a while writers of one file may
    // hold different limits. The file another writer rotated away is then still below this
    // writer's limit: only the shared rotation count tells it that the file is no longer current.
    std::unique_ptr<FileContext> large = Started(64);
    // Started overwrites the registry value, but the first context keeps the 64 KB it read in its
    // own Initialize, which leaves the two with different limits.
    std::unique_ptr<FileContext> small = Started(1);
    large->Write(held, Line(0));
    const std::string padding(100, 'p');
    // The first line and ten of these make 1099 bytes, so the eleventh rotates. The file that
    // "large" still has open is then dns.1.log, far below its own limit of 65536.
    for (int number = 1; number <= 12; ++number)
        small->Write(held, "small " + std::to_string(number) + padding + "\r\n");
    ASSERT_TRUE(Exists(Log(L"dns.1.log")));
    large->Write(held, Line(13));
    EXPECT_EQ(SplitLines(ReadWholeFile(Log(L"dns.log"))).back(), Line(13));
    // A writer that went by its open handle and its own limit alone would have put the line here.
    EXPECT_EQ(ReadWholeFile(Log(L"dns.1.log")).find(Line(13)), std::string::npos);
}

TEST_F(FileContextFixture, FileRenamedByAnotherProgramKeepsTakingTheLines) {
    // Only a rotation of a writer tells the others to reopen: a file that some other program
    // renames takes the lines that follow, so none is lost.
    std::unique_ptr<FileContext> context = Started(50);
    context->Write(held, Line(1));
    // The rename leaves the rotation count as it was, so the writer has no sign to reopen; its
    // handle stays with the file under the new name.
    ASSERT_TRUE(MoveFileExW(Log(L"dns.log").c_str(), Log(L"moved.log").c_str(), 0)) << GetLastError();
    context->Write(held, Line(2));
    EXPECT_EQ(ReadWholeFile(Log(L"moved.log")), Line(1) + Line(2));
    EXPECT_FALSE(Exists(Log(L"dns.log")));
}

// Whether the platform reports, through a handle that stays open, that another handle deleted
// the file (Wine keeps the name and reports such a file as not pending).
bool PlatformReportsDeleteBehindAHandle(const std::wstring& folder) {
    const std::wstring path = folder + L"\\probe.log";
    // The handle shares deletion, without which the DeleteFileW below would be refused while it is
    // open. If the probe cannot be opened or deleted, the answer is false, as for a platform that
    // reports nothing.
    UniqueFileHandle held(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held || !DeleteFileW(path.c_str())) return false;
    FILE_STANDARD_INFO information{};
    // Either sign is enough, since a deleted file can show up as pending until its last handle
    // closes or as having no names left.
    return GetFileInformationByHandleEx(held.Get(), FileStandardInfo, &information, sizeof(information)) &&
           (information.DeletePending || information.NumberOfLinks == 0);
}

TEST_F(FileContextFixture, FileDeletedBehindTheWriterIsReplacedWithoutLosingTheNextLines) {
    std::unique_ptr<FileContext> context = Started(50);
    context->Write(held, Line(1));
    if (!PlatformReportsDeleteBehindAHandle(root.Path())) {
        GTEST_SKIP() << "the platform does not report a file deleted behind an open handle (Wine keeps its name and "
                        "reports it as not pending); shown through the File seam in "
                        "DeletedFileReportedByItsHandleIsReopened";
    }
    ASSERT_TRUE(DeleteFileW(Log(L"dns.log").c_str())) << GetLastError();
    context->Write(held, Line(2));
    context->Write(held, Line(3));
    context.reset();
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), Line(2) + Line(3));
}

// A file whose handle reports a delete behind it when the test says so, as Windows does.
class ReportingFile : public FileSystem::File {
public:
    bool Open(const std::wstring& path, SECURITY_ATTRIBUTES* security) override {
        // Cleared with every open, so the report concerns only the handle whose file was deleted.
        // Were it to stay set, the reopened file would be reported as deleted too.
        deletedBehind = false;
        return File::Open(path, security);
    }
    // The real call comes first, so the size is filled in and the position moved as usual; only
    // the answer is turned to false when a delete is to be reported.
    bool SeekToEndIfNamed(std::uint32_t& size) override { return File::SeekToEndIfNamed(size) && !deletedBehind; }
    bool deletedBehind = false;
};

class ReportingPath : public FileSystem::Path {
public:
    // The caller gets the new file, and the pointer kept here merely gives the test a way to it.
    // It names the latest file made and is of use only while the context lives.
    FileSystem::File* NewFile() override { return file = new ReportingFile; }
    ReportingFile* file = nullptr;
};

TEST_F(FileContextFixture, DeletedFileReportedByItsHandleIsReopened) {
    hives.SetMachineDword(std::wstring(kLoggingKey) + L"\\KIV", L"LogMaxSizeKB", 50);
    ReportingPath* path = new ReportingPath;
    auto context = std::make_unique<FileContext>(path, L"", L"KIV", L"dns", LogLevelInfo, 0);
    ASSERT_TRUE(context->Initialize(held));
    context->Write(held, Line(1));
    ASSERT_TRUE(DeleteFileW(Log(L"dns.log").c_str())) << GetLastError();
    path->file->deletedBehind = true;
    context->Write(held, Line(2));
    context->Write(held, Line(3));
    context.reset();
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), Line(2) + Line(3));
}

// The size queries and seeks of this program fail from a chosen moment on: SeekToEnd answers 0
// and the position stays where the file check or the last line left it.
void FailSeeksFromNowOn(testing_support::ImportFaults& faults) {
    using Plan = testing_support::ImportFaults::Plan;
    for (const char* function : {"SetFilePointerEx", "GetFileInformationByHandleEx"}) {
        // Counting is switched on before the number of calls is asked, and the plan starts one
        // above it: after 4 calls, the fifth and all later ones fail while the earlier ones stay
        // as they were.
        faults.Count("KERNEL32.dll", function);
        ASSERT_TRUE(faults.Fail("KERNEL32.dll", function, Plan::From(faults.Calls("KERNEL32.dll", function) + 1)))
            << function;
    }
}

TEST_F(FileContextFixture, LinesGoToTheEndOfTheFileWhenASeekFails) {
    const struct {
        const char* name;
        bool failFromTheOpen;  // else only after this writer's first line and another writer's line
    } cases[] = {{"right after the open", true}, {"later", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own root, set before the contexts are initialised, so neither sees
        // the file of the other.
        TempFolder caseRoot;
        hives.SetMachineRoot(caseRoot.Path());
        hives.SetMachineDword(std::wstring(kLoggingKey) + L"\\KIV", L"LogMaxSizeKB", 50);
        std::unique_ptr<FileContext> context = Context();
        std::unique_ptr<FileContext> other = Context();
        ASSERT_TRUE(context->Initialize(held));
        ASSERT_TRUE(other->Initialize(held));
        const std::wstring log = caseRoot.Path() + L"\\Quorvex\\Log\\KIV\\dns.log";
        const std::string earlier = "an earlier process's line 1\r\nan earlier process's line 2\r\n";
        WriteFileBytes(log, earlier);

        std::string expected = earlier;
        {
            testing_support::ImportFaults faults(GetModuleHandleW(nullptr));
            ASSERT_TRUE(faults.Ready());
            // Set before the first write, which is what opens the file: the writer then never
            // learns where the earlier lines end and would start at the top if it relied on its
            // position.
            if (c.failFromTheOpen) FailSeeksFromNowOn(faults);
            context->Write(held, Line(1));
            expected += Line(1);
            if (!c.failFromTheOpen) {
                other->Write(held, Line(2));
                expected += Line(2);
                FailSeeksFromNowOn(faults);
            }
            context->Write(held, Line(3));
            expected += Line(3);
            // Shows that the failing functions were really called; otherwise the right content
            // would prove nothing about failed seeks.
            EXPECT_GT(faults.FailureCount(), 0u);
        }
        context.reset();
        other.reset();
        EXPECT_EQ(ReadWholeFile(log), expected);
    }
}

TEST_F(FileContextFixture, HalfLineOfAWriterThatDiedHoldingTheMutexIsEndedByWhoeverTakesItFirst) {
    const struct {
        const char* name;
        bool flushFirst;
    } cases[] = {{"a write", false}, {"a flush", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder caseRoot;
        hives.SetMachineRoot(caseRoot.Path());
        std::unique_ptr<FileContext> context = Started(50);
        // Spelled out because Log builds its paths from the fixture's root, while this case runs
        // below its own.
        const std::wstring log = caseRoot.Path() + L"\\Quorvex\\Log\\KIV\\dns.log";
        context->Write(held, Line(1));
        // Another writer takes the mutex, puts the first half of its line into the file and ends
        // without releasing it.
        const std::wstring mutexName = context->Describe(held).mutexName;
        // A separate thread is needed because a mutex belongs to the thread that took it. When the
        // thread ends without releasing it, the mutex is abandoned and the next to wait for it is
        // told so; the context's own handle keeps the mutex in being meanwhile.
        std::thread dying([&] {
            HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str());
            ASSERT_NE(mutex, nullptr) << GetLastError();
            ASSERT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
            HANDLE file =
                CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD written = 0;
            // The 22 bytes are the text without a line break, so the next line would run on from
            // it unless someone ends it first.
            EXPECT_TRUE(WriteFile(file, "the first half of a li", 22, &written, nullptr));
            CloseHandle(file);
            CloseHandle(mutex);
        });
        dying.join();
        // The sign of an abandoned mutex is given once, to the first who takes it. When that is
        // Flush, it must end the half line itself, because the write that follows takes the mutex
        // in the ordinary way. Both cases have to leave the same bytes.
        if (c.flushFirst) context->Flush(held);
        context->Write(held, Line(2));
        context->Write(held, Line(3));
        context.reset();
        EXPECT_EQ(ReadWholeFile(log), Line(1) + "the first half of a li\r\n" + Line(2) + Line(3));
    }
}

struct HolderCase {
    const char* name;
    DWORD sharing;        // the other program's sharing of dns.log
    std::string current;  // what dns.log holds after three lines
};

class HeldByAnotherProgram : public FileContextFixture, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(HeldByAnotherProgram, KeepsEveryOlderGeneration) {
    // A backup tool or an editor that holds the file: lines it keeps out are lost, but a file that
    // cannot be moved is no reason to delete the older generations.
    std::unique_ptr<FileContext> context = Started(1);
    const std::string full(1024, 'c');
    WriteFileBytes(Log(L"dns.log"), full);
    WriteFileBytes(Log(L"dns.1.log"), "one");
    WriteFileBytes(Log(L"dns.2.log"), "two");
    {
        UniqueFileHandle holder(CreateFileW(Log(L"dns.log").c_str(), GENERIC_READ, GetParam().sharing, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder) << GetLastError();
        // The file is at its limit, so each line first calls for a rotation that the holder
        // prevents. Without any sharing the line cannot be written either; with read and write
        // sharing it is appended beyond the limit. The older files must not be shifted before the
        // current one can be moved.
        for (int number = 1; number <= 3; ++number) context->Write(held, Line(number));
    }
    EXPECT_EQ(ReadWholeFile(Log(L"dns.1.log")), "one");
    EXPECT_EQ(ReadWholeFile(Log(L"dns.2.log")), "two");
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), GetParam().current);
    context->Write(held, Line(4));  // free again: the next line rotates as usual
    // One rotation took place, not one for each failed attempt: "one" moved by a single place, and
    // only "two" was dropped.
    EXPECT_EQ(ReadWholeFile(Log(L"dns.2.log")), "one");
    EXPECT_EQ(ReadWholeFile(Log(L"dns.log")), Line(4));
}

INSTANTIATE_TEST_SUITE_P(Sharing, HeldByAnotherProgram,
                         ::testing::Values(HolderCase{"NoSharing", 0, std::string(1024, 'c')},
                                           HolderCase{"NoDeleteSharing", FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                      std::string(1024, 'c') + Line(1) + Line(2) + Line(3)}),
                         [](const ::testing::TestParamInfo<HolderCase>& info) { return std::string(info.param.name); });

TEST_F(FileContextFixture, DeleteByRenameRemovesTheFile) {
    std::unique_ptr<FileContext> context = Started(50);
    WriteFileBytes(Log(L"old.log"), "old");
    context->DeleteByRename(held, Log(L"old.log"));
    EXPECT_FALSE(Exists(Log(L"old.log")));
    WIN32_FIND_DATAW found;
    // Looks for a file left behind under the temporary name that the deletion goes through, so a
    // rename without the delete would be noticed.
    HANDLE search = FindFirstFileW((Folder() + L"\\old.log__delete_*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    // A name that does not exist has to be accepted: the call gives no result and the test only
    // needs it to return.
    context->DeleteByRename(held, Log(L"missing.log"));
}

// The DACL a folder really got, as SDDL; empty when the platform keeps none.
std::string FolderDacl(const std::wstring& path) {
    DWORD size = 0;
    // The first call has no buffer and is expected to fail; it is made for the size it reports. A
    // size still at 0 means there is nothing to read, and the function answers with an empty text.
    GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, buffer.data(), size, &size)) return {};
    LPSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(buffer.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr)) {
        return {};
    }
    // The text is copied before it is freed, since the conversion allocates it and leaves the
    // release to the caller through LocalFree.
    std::string result(text);
    LocalFree(text);
    return result;
}

TEST_F(FileContextFixture, ElevatedProcessCreatesTheTreeWithItsDacl) {
    if (!IsElevatedAdmin()) GTEST_SKIP() << "only an elevated process gives the tree a DACL of its own";
    std::unique_ptr<FileContext> context = Context(L"", LogFlagAdminOnlyAcl);
    ASSERT_TRUE(context->Initialize(held));
    const std::string adminOnly = FolderDacl(root.Path() + L"\\Quorvex");
    // In SDDL an entry that allows access begins with "(A;;". If none is found, the platform has
    // not reported the DACL, and the checks below would say nothing about the context.
    if (adminOnly.find("(A;;") == std::string::npos) {
        GTEST_SKIP() << "the platform does not report the DACL a folder was created with (got \"" << adminOnly << "\")";
    }
    // The end of an entry names who it is for: AU is authenticated users, SY the local system, BA
    // the built-in administrators. With the flag, the last two have entries and the first has
    // none.
    EXPECT_EQ(adminOnly.find(";AU)"), std::string::npos) << adminOnly;
    EXPECT_NE(adminOnly.find(";SY)"), std::string::npos) << adminOnly;
    EXPECT_NE(adminOnly.find(";BA)"), std::string::npos) << adminOnly;

    TempFolder second;
    // A fresh root is needed because the DACL is checked on a folder the context creates; below
    // the first root the folder exists already with the stricter one.
    hives.SetMachineRoot(second.Path());
    std::unique_ptr<FileContext> standard = Context();
    ASSERT_TRUE(standard->Initialize(held));
    const std::string readable = FolderDacl(second.Path() + L"\\Quorvex");
    EXPECT_NE(readable.find(";AU)"), std::string::npos) << readable;
}

}  // namespace
