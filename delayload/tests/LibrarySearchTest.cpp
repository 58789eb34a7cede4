/*
 * Checks where FindLibrary, SearchLibrary and LoadFromRegistryKey look for a library, in what
 * order, and what makes them pass a candidate over. The fixture moves the current directory and
 * PATH to scratch folders, where tests plant decoys, so any use of the default search order is
 * noticed. The main test runs a table: each row writes registry values and places files, calls
 * FindLibrary, and compares the loaded module's path with the one expected. Everything placed is
 * undone between rows, after the module has been freed. Further tests cover error codes,
 * dependencies, an observer that decides in place of loading, and malformed values.
 */
#include "delayload/LibraryPath.h"
#include "delayload/LibrarySearch.h"
#include "delayload/tests/TestSupport.h"
#include "base/SystemDirectory.h"
#include "tests/support/PlacedFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qv::delayload;

namespace {

using qv::delayload::FindLibrary;
using qv::delayload::LoadFromRegistryKey;
using testing_support::PlacedFile;

// Keeps the low part of each character, which is enough for the ASCII names and paths used here;
// the search functions take the library name as narrow text.
std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

template <typename T>
T Export(HMODULE module, const char* name) {
    // Gives null when the module has no such export, so callers check the pointer before calling
    // through it.
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Names both the place where a row puts a candidate and the place that is expected to win; Nowhere
// means that the search finds nothing.
enum class Where { Namespace, Product100, Product1400, Product1500, System, Nowhere };
// What a row stores in the registry value. Some kinds point at a real copy of the library, others
// at nothing usable, and the table relies on that difference.
enum class Value { Path, MissingFile, Dword, BareName, RelativePath, ExpandString, Unexpanded, MultiString, Slashes };

// For System the value kind plays no part: the file is put straight into the system directory and
// no registry value is written.
struct Entry {
    Where where;
    Value value;
};

struct SearchCase {
    const char* title;
    const wchar_t* namespaceName;  // "*": a namespace of this process's own
    const wchar_t* library;        // null: a file name of this case's own
    // Listed in no particular order; the search, not the list, decides which entry wins.
    std::vector<Entry> entries;
    Where expected;
};

// Gives each registry key its own folder, so the path of the loaded module tells which key led to
// it.
const wchar_t* FolderName(Where where) {
    switch (where) {
        case Where::Namespace: return L"ns";
        case Where::Product100: return L"p100";
        case Where::Product1400: return L"p1400";
        case Where::Product1500: return L"p1500";
        default: return L"other";
    }
}

class LibrarySearch : public testing::Test {
protected:
    void SetUp() override {
        // Decoys go where only the default search order looks: the current directory and PATH.
        savedDirectory = CurrentDirectoryPath();
        // Saved before it is changed, because TearDown puts this value back.
        savedPath = EnvironmentValue(L"PATH");
        decoyDirectory = scratch.Folder(L"cwd");
        pathDirectory = scratch.Folder(L"path");
        ASSERT_TRUE(SetCurrentDirectoryW(decoyDirectory.c_str()));
        // The scratch folder goes in front, so a search along PATH meets the decoy first, while
        // the old entries still work.
        SetEnvironmentVariableW(L"PATH", (pathDirectory + L";" + savedPath).c_str());
        ClearDecoyMark();
    }
    // The current directory is put back before the fixture's members are destroyed, since Windows
    // does not remove a folder that is still some process's current directory.
    void TearDown() override {
        registry.RestoreAll();
        SetCurrentDirectoryW(savedDirectory.c_str());
        SetEnvironmentVariableW(L"PATH", savedPath.c_str());
    }

    // Puts a loadable library under the wanted name where the default search order would find it.
    // A search that uses that order then ends in a wrong module instead of an unnoticed miss.
    void PlantDecoys(const std::wstring& name) {
        scratch.Copy(TestLibrary(L"qvdl_decoy.dll"), L"cwd", name);
        scratch.Copy(TestLibrary(L"qvdl_decoy.dll"), L"path", name);
    }

    // The namespace matters for the namespace key alone; product keys depend on their number.
    // Product1500 falls to the default, and System entries are dealt with before this is called.
    std::wstring KeyFor(Where where, const std::wstring& namespaceName) {
        switch (where) {
            case Where::Namespace: return NamespaceKeyPath(namespaceName);
            case Where::Product100: return ProductKeyPath(100);
            case Where::Product1400: return ProductKeyPath(1400);
            default: return ProductKeyPath(1500);
        }
    }

    testing_support::TemporaryFolder scratch{L"qvdl"};
    testing_support::ScratchValues registry;
    std::wstring savedDirectory, savedPath, decoyDirectory, pathDirectory;
};

// A path counts when it names its drive or share and starts from the root. "C:kpapi32.dll" depends
// on the drive's current directory and "\lib\kpapi32.dll" on the current drive, so both are
// refused, as is a text that still begins with an environment reference.
TEST(LibraryPath, OnlyFullyQualifiedPathsCount) {
    const struct {
        const wchar_t* path;
        bool full;
    } cases[] = {
        {L"C:\\lib\\kpapi32.dll", true},
        {L"c:/lib/kpapi32.dll", true},
        {L"\\\\server\\share\\x.dll", true},
        {L"\\\\?\\C:\\lib\\x.dll", true},
        {L"kpapi32.dll", false},
        {L"lib\\kpapi32.dll", false},
        {L".\\kpapi32.dll", false},
        {L"..\\lib\\kpapi32.dll", false},
        {L"C:kpapi32.dll", false},
        {L"\\lib\\kpapi32.dll", false},
        {L"/lib/kpapi32.dll", false},
        {L"\\\\\\x.dll", false},
        {L"%ProgramFiles%\\x.dll", false},
        {L"", false},
        {L"C:", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.full, IsFullyQualifiedPath(c.path)) << Narrow(c.path);
}

TEST_F(LibrarySearch, SearchOrder) {
    // One private namespace serves all rows marked "*"; the tag keeps it apart from names that
    // other runs use.
    const std::wstring own = L"lm_qvt" + UniqueTag();
    // Rows differ in one condition at a time. In the second KPAPI64.DLL row, for example, the
    // namespace key holds a number and product 100 names a missing file, so both are passed over
    // and product 1400 supplies the library. The rows with a losing candidate prove the order,
    // since every candidate there could be loaded.
    const std::vector<SearchCase> cases = {
        {"no configuration: the system directory only", L"*", nullptr, {{Where::System, Value::Path}}, Where::System},
        {"nothing anywhere", L"*", nullptr, {}, Where::Nowhere},
        {"own namespace: its key first",
         L"*",
         nullptr,
         {{Where::Namespace, Value::Path}, {Where::System, Value::Path}},
         Where::Namespace},
        {"own namespace: no product key",
         L"*",
         nullptr,
         {{Where::Product100, Value::Path}, {Where::Product1400, Value::Path}, {Where::Product1500, Value::Path}},
         Where::Nowhere},
        {"lm_default: namespace key before product 1400",
         L"lm_default",
         nullptr,
         {{Where::Namespace, Value::Path}, {Where::Product1400, Value::Path}, {Where::System, Value::Path}},
         Where::Namespace},
        {"lm_default: product 1400 before the system directory",
         L"lm_default",
         nullptr,
         {{Where::Product1400, Value::Path}, {Where::Product100, Value::Path}, {Where::System, Value::Path}},
         Where::Product1400},
        {"lm_default: other products are not consulted",
         L"lm_default",
         nullptr,
         {{Where::Product100, Value::Path}, {Where::Product1500, Value::Path}, {Where::System, Value::Path}},
         Where::System},
        {"vno_default: product 1500",
         L"vno_default",
         nullptr,
         {{Where::Product1400, Value::Path}, {Where::Product1500, Value::Path}},
         Where::Product1500},
        {"default: namespace key before product 100",
         L"default",
         nullptr,
         {{Where::Namespace, Value::Path}, {Where::Product100, Value::Path}},
         Where::Namespace},
        {"default: product 100",
         L"default",
         nullptr,
         {{Where::Product100, Value::Path}, {Where::Product1400, Value::Path}, {Where::System, Value::Path}},
         Where::Product100},
        {"default: a library outside the table skips product 1400",
         L"default",
         nullptr,
         {{Where::Product1400, Value::Path}, {Where::System, Value::Path}},
         Where::System},
        // kpapi64.dll stands for the table's settings library: no other test uses that name.
        {"default: upper-case settings library after product 100",
         L"default",
         L"KPAPI64.DLL",
         {{Where::Product100, Value::Path}, {Where::Product1400, Value::Path}},
         Where::Product100},
        {"default: upper-case settings library through product 1400",
         L"default",
         L"KPAPI64.DLL",
         {{Where::Namespace, Value::Dword}, {Where::Product100, Value::MissingFile}, {Where::Product1400, Value::Path}},
         Where::Product1400},
        {"namespaces compare case-sensitively",
         L"Default",
         nullptr,
         {{Where::Product100, Value::Path}, {Where::System, Value::Path}},
         Where::System},
        {"empty namespace: the system directory only",
         L"",
         nullptr,
         {{Where::Product100, Value::Path}, {Where::Product1400, Value::Path}, {Where::System, Value::Path}},
         Where::System},
        {"REG_DWORD moves on",
         L"*",
         nullptr,
         {{Where::Namespace, Value::Dword}, {Where::System, Value::Path}},
         Where::System},
        {"missing file moves on",
         L"*",
         nullptr,
         {{Where::Namespace, Value::MissingFile}, {Where::System, Value::Path}},
         Where::System},
        {"bare file name is not searched for", L"*", nullptr, {{Where::Namespace, Value::BareName}}, Where::Nowhere},
        {"relative path is not searched for", L"*", nullptr, {{Where::Namespace, Value::RelativePath}}, Where::Nowhere},
        {"REG_EXPAND_SZ holding a full path",
         L"*",
         nullptr,
         {{Where::Namespace, Value::ExpandString}},
         Where::Namespace},
        {"environment references are not expanded",
         L"*",
         nullptr,
         {{Where::Namespace, Value::Unexpanded}, {Where::System, Value::Path}},
         Where::System},
        {"REG_MULTI_SZ: the first string", L"*", nullptr, {{Where::Namespace, Value::MultiString}}, Where::Namespace},
        {"a full path written with slashes", L"*", nullptr, {{Where::Namespace, Value::Slashes}}, Where::Namespace},
    };

    // Owns the files put into the system directory; clearing it at the end of a row destroys the
    // PlacedFile objects.
    std::vector<std::unique_ptr<PlacedFile>> placed;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ++index;
        // An empty namespace is a case of its own and stays empty; only "*" is replaced.
        const std::wstring namespaceName = std::wstring(c.namespaceName) == L"*" ? own : c.namespaceName;
        // A new name for each row, with the index in it, keeps files, values and loaded modules of
        // one row from answering for another. Rows that need a fixed name give it themselves.
        const std::wstring name =
            c.library != nullptr ? c.library : L"qvdl" + UniqueTag() + L"s" + std::to_wstring(index) + L".dll";
        // The number keeps the folders of different rows apart: the third row's namespace copy
        // goes to ns3.
        const std::wstring folderSuffix = std::to_wstring(index);
        // Stays empty for rows that expect nothing to be found, and is not read for them.
        std::wstring expectedPath;
        PlantDecoys(name);
        for (const auto& entry : c.entries) {
            const std::wstring folder = std::wstring(FolderName(entry.where)) + folderSuffix;
            if (entry.where == Where::System) {
                placed.push_back(
                    std::make_unique<PlacedFile>(TestLibrary(L"qvdl_deps.dll"), qv::base::SystemDirectoryFile(name)));
                ASSERT_TRUE(placed.back()->Placed());
                // A placed file is a real candidate in every row, but it is the expected path only
                // where the system directory should win.
                if (c.expected == Where::System) expectedPath = placed.back()->Path();
                continue;
            }
            const std::wstring key = KeyFor(entry.where, namespaceName);
            std::wstring copy;
            // The first switch makes the file, the second writes the value that refers to it.
            // Kinds without a usable path get no copy and leave the text empty.
            switch (entry.value) {
                case Value::Path:
                case Value::ExpandString:
                case Value::MultiString:
                case Value::Unexpanded:
                case Value::Slashes:
                    copy = scratch.Copy(TestLibrary(L"qvdl_deps.dll"), folder, name);
                    ASSERT_FALSE(copy.empty());
                    break;
                default: break;
            }
            // Holds for every kind that can win, since those have been copied above; a kind
            // without a copy is never the expected one.
            if (entry.where == c.expected) expectedPath = copy;
            switch (entry.value) {
                case Value::Path: ASSERT_TRUE(registry.SetString(key, name, copy)); break;
                case Value::ExpandString: ASSERT_TRUE(registry.SetString(key, name, copy, REG_EXPAND_SZ)); break;
                case Value::Unexpanded:
                    // The variable names the folder of a real copy, so expanding the reference
                    // would lead to a loadable file and the row would report the wrong winner.
                    SetEnvironmentVariableW(L"QVDL_LIBRARY_DIR", scratch.Folder(folder).c_str());
                    ASSERT_TRUE(registry.SetString(key, name, L"%QVDL_LIBRARY_DIR%\\" + name, REG_EXPAND_SZ));
                    break;
                case Value::MultiString: {
                    // Two strings, each with its own terminator, and one more zero to end the
                    // list. The explicit characters count in size(), so the byte length passed on
                    // covers them.
                    const std::wstring data = copy + L'\0' + scratch.Path() + L"\\elsewhere.dll" + L'\0' + L'\0';
                    ASSERT_TRUE(registry.SetRaw(key, name, REG_MULTI_SZ, data.data(),
                                                static_cast<DWORD>(data.size() * sizeof(wchar_t))));
                    break;
                }
                case Value::MissingFile:
                    // The path is fully qualified but its folder is not created, so it passes the
                    // form check and fails on loading.
                    ASSERT_TRUE(registry.SetString(key, name, scratch.Path() + L"\\missing\\" + name));
                    break;
                case Value::Slashes: {
                    std::wstring slashes = copy;
                    // Turns C:\a\b.dll into C:/a/b.dll, which still names the same file.
                    for (auto& ch : slashes)
                        if (ch == L'\\') ch = L'/';
                    ASSERT_TRUE(registry.SetString(key, name, slashes));
                    break;
                }
                case Value::Dword: ASSERT_TRUE(registry.SetDword(key, name, 1)); break;
                // The decoys carry this very name in the current directory and on PATH, so handing
                // the bare name to the loader would find one.
                case Value::BareName: ASSERT_TRUE(registry.SetString(key, name, name)); break;
                // Relative to the current directory this is exactly the first decoy.
                case Value::RelativePath: ASSERT_TRUE(registry.SetString(key, name, L".\\" + name)); break;
            }
        }

        // Cleared beforehand, so a nonzero code read below was set during the search.
        SetLastError(0);
        HMODULE module = FindLibrary(Narrow(name), namespaceName);
        // Read at once, before the checks and their own system calls can overwrite it.
        const DWORD lastError = GetLastError();
        EXPECT_FALSE(DecoyLoaded()) << "the default search order was used";
        if (c.expected == Where::Nowhere) {
            EXPECT_EQ(nullptr, module) << Narrow(ModuleFilePath(module));
            EXPECT_NE(0u, lastError);
        } else {
            ASSERT_NE(nullptr, module);
            EXPECT_TRUE(SamePath(expectedPath, ModuleFilePath(module)))
                << "loaded " << Narrow(ModuleFilePath(module)) << ", expected " << Narrow(expectedPath);
            // The copied library keeps a record of the call it received during the search, and
            // these exports read it back.
            auto calls = Export<int (*)()>(module, "QvdlDepsCalls");
            auto received = Export<int (*)(wchar_t*, int)>(module, "QvdlDepsLastNamespace");
            auto size = Export<std::uint32_t (*)()>(module, "QvdlDepsLastSize");
            auto flags = Export<std::uint32_t (*)()>(module, "QvdlDepsLastFlags");
            auto noDirectory = Export<int (*)()>(module, "QvdlDepsLastDirectoryNull");
            // Checked together before use, since calling through a null pointer would end the
            // whole test program.
            ASSERT_TRUE(calls && received && size && flags && noDirectory);
            // The library is told exactly once, after it has been loaded from the winning place.
            EXPECT_EQ(1, calls());
            // Zero-filled, so the text is terminated even if fewer characters are written.
            wchar_t seen[256] = {};
            const int length = received(seen, 256);
            if (namespaceName.empty())
                EXPECT_EQ(-1, length) << "an empty namespace is passed as a null pointer";
            else
                EXPECT_EQ(namespaceName, std::wstring(seen));
            EXPECT_EQ(16u, size());
            EXPECT_EQ(0u, flags());
            EXPECT_EQ(1, noDirectory());
            // The module goes first: Windows does not delete a library file while it is mapped
            // into a process.
            FreeLibrary(module);
        }
        // Values and placed files of this row must be gone before the next one starts, or they
        // could win there.
        registry.RestoreAll();
        placed.clear();
    }
}

TEST_F(LibrarySearch, NothingFoundLeavesTheLastLoadsError) {
    const std::wstring name = L"qvdl" + UniqueTag() + L"none.dll";
    PlantDecoys(name);
    SetLastError(0);
    // Under lm_default the search has the namespace key, product 1400 and the system directory to
    // go through, and none of them knows this unique name.
    EXPECT_EQ(nullptr, FindLibrary(Narrow(name), L"lm_default"));
    // The code left behind is that of a failed load, so a caller can report why the library is
    // missing.
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    EXPECT_FALSE(DecoyLoaded());
}

TEST_F(LibrarySearch, LibraryWithoutTheDependenciesExportIsReturned) {
    const std::wstring name = L"qvdl" + UniqueTag() + L"plain.dll";
    // This library is placed where even a search without configuration looks; it lacks the export
    // that the main table's library answers with.
    PlacedFile system(TestLibrary(L"qvdl_exports.dll"), qv::base::SystemDirectoryFile(name));
    ASSERT_TRUE(system.Placed());
    // An empty namespace has no key of its own, so this goes straight to the system directory.
    HMODULE module = FindLibrary(Narrow(name), L"");
    ASSERT_NE(nullptr, module);
    EXPECT_TRUE(SamePath(system.Path(), ModuleFilePath(module)));
    EXPECT_NE(nullptr, GetProcAddress(module, "QvdlAdd"));
    FreeLibrary(module);
}

TEST_F(LibrarySearch, LibrarysOwnDependenciesResolveBesideIt) {
    const std::wstring own = L"lm_qvt" + UniqueTag();
    const std::wstring name = L"qvdl" + UniqueTag() + L"withdep.dll";
    const std::wstring library = scratch.Copy(TestLibrary(L"qvdl_withdep.dll"), L"withdep", name);
    // The dependency is put beside the copy and in neither decoy folder, so it resolves only if
    // the loader searches the library's own folder.
    const std::wstring beside = scratch.Copy(TestLibrary(L"qvdl_beside.dll"), L"withdep", L"qvdl_beside.dll");
    ASSERT_FALSE(library.empty() || beside.empty());
    // A plain LoadLibraryW of the copy fails (the dependency is nowhere it looks), but Wine keeps
    // a failed image mapped and the scratch folder could not be removed: not repeated here.

    ASSERT_TRUE(registry.SetString(NamespaceKeyPath(own), name, library));
    HMODULE module = FindLibrary(Narrow(name), own);
    ASSERT_NE(nullptr, module);
    auto value = Export<int (*)()>(module, "QvdlWithDependencyValue");
    ASSERT_NE(nullptr, value);
    // The loaded library has to work, not just be mapped, for this value to come back.
    EXPECT_EQ(1234, value());
    // Asking by full path shows that the dependency came from that folder and not from another
    // place with the same file name.
    EXPECT_NE(nullptr, GetModuleHandleW(beside.c_str()));
    FreeLibrary(module);
}

TEST_F(LibrarySearch, EmptyNameNeverReadsTheKeysDefaultValue) {
    const std::wstring own = L"lm_qvt" + UniqueTag();
    const std::wstring copy = scratch.Copy(TestLibrary(L"qvdl_deps.dll"), L"default", L"qvdl_default.dll");
    // In the registry an empty value name means the key's default value. It is given a valid path
    // here, so reading it would load a library.
    ASSERT_TRUE(registry.SetString(NamespaceKeyPath(own), L"", copy));
    EXPECT_EQ(nullptr, FindLibrary("", own));
    // Confirms that nothing was loaded and dropped from the result; the file is not mapped at all.
    EXPECT_EQ(nullptr, GetModuleHandleW(copy.c_str()));
}

// Told every step; examines instead of loading when asked to: refuses `refused` with the code the
// loader gives a file that is no image, accepts every other file.
class StepTrace : public LibrarySearchObserver {
public:
    // Members and parameters share their names: outside the parentheses the member is meant,
    // inside them the parameter.
    explicit StepTrace(bool examines, std::wstring refused = std::wstring())
        : examines(examines), refused(std::move(refused)) {}

    void OnUnconvertibleName() override {}
    void OnStep(const LibrarySearchStep& step) override { steps.push_back(step); }
    // Notes the path first, so refused candidates are recorded too. Without examining, the base
    // class answers and the search does the loading itself.
    Candidate OnCandidate(const std::wstring& path) override {
        candidates.push_back(path);
        if (!examines) return LibrarySearchObserver::OnCandidate(path);
        if (!SamePath(path, refused)) return Candidate::Accept;
        // The observer has to set the error itself, because the search reports the thread's last
        // error in the step of a rejected file.
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return Candidate::Reject;
    }

    std::vector<LibrarySearchStep> steps;
    std::vector<std::wstring> candidates;

private:
    bool examines;
    std::wstring refused;
};

TEST_F(LibrarySearch, AnExaminingObserverDecidesTheWinnerAndNothingIsLoaded) {
    const std::wstring own = L"lm_qvt" + UniqueTag();
    const std::wstring name = L"qvdl" + UniqueTag() + L"examined.dll";
    const std::wstring configured = scratch.Copy(TestLibrary(L"qvdl_deps.dll"), L"examined", name);
    ASSERT_FALSE(configured.empty());
    ASSERT_TRUE(registry.SetString(NamespaceKeyPath(own), name, configured));
    PlacedFile system(TestLibrary(L"qvdl_deps.dll"), qv::base::SystemDirectoryFile(name));
    ASSERT_TRUE(system.Placed());

    // The registry copy is refused and the system copy accepted, so both an observed miss and an
    // observed hit occur in one search.
    StepTrace examiner(true, configured);
    // Null therefore does not mean failure when an observer examines; the outcome has to be taken
    // from the steps.
    EXPECT_EQ(nullptr, SearchLibrary(Narrow(name), own, &examiner)) << "an accepted file is not loaded";
    EXPECT_EQ(nullptr, GetModuleHandleW(configured.c_str()));
    EXPECT_EQ(nullptr, GetModuleHandleW(system.Path().c_str()));
    ASSERT_EQ(examiner.candidates.size(), 2u);
    EXPECT_TRUE(SamePath(examiner.candidates[0], configured));
    EXPECT_TRUE(SamePath(examiner.candidates[1], system.Path()));
    // One step for each place tried, in search order; the own namespace has no product key between
    // the two.
    ASSERT_EQ(examiner.steps.size(), 2u);
    EXPECT_EQ(examiner.steps[0].place, LibrarySearchStep::Place::NamespaceKey);
    EXPECT_EQ(examiner.steps[0].outcome, LibrarySearchStep::Outcome::LoadFailed) << "a refused file is a miss";
    // The code set in OnCandidate comes through unchanged.
    EXPECT_EQ(examiner.steps[0].error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    EXPECT_EQ(examiner.steps[1].place, LibrarySearchStep::Place::SystemDirectory);
    EXPECT_EQ(examiner.steps[1].outcome, LibrarySearchStep::Outcome::Accepted);
    EXPECT_TRUE(SamePath(examiner.steps[1].path, system.Path()));

    // Accepting the first candidate ends the search there.
    StepTrace first(true);
    EXPECT_EQ(nullptr, SearchLibrary(Narrow(name), own, &first));
    // The system directory holds a usable file too, but no step is reported for it once the
    // namespace key's file is accepted.
    ASSERT_EQ(first.steps.size(), 1u);
    EXPECT_EQ(first.steps[0].outcome, LibrarySearchStep::Outcome::Accepted);

    // An observer that leaves the loading to the search sees the library loaded, as without one.
    StepTrace trace(false);
    // The caller owns the module returned here and frees it, as with FindLibrary.
    HMODULE module = SearchLibrary(Narrow(name), own, &trace);
    ASSERT_NE(nullptr, module);
    EXPECT_TRUE(SamePath(configured, ModuleFilePath(module)));
    ASSERT_EQ(trace.steps.size(), 1u);
    // Loaded tells a real load from Accepted, the outcome when an observer took the decision.
    EXPECT_EQ(trace.steps[0].outcome, LibrarySearchStep::Outcome::Loaded);
    FreeLibrary(module);
}

TEST_F(LibrarySearch, LoadFromRegistryKeyMisses) {
    const std::wstring own = L"lm_qvt" + UniqueTag();
    const std::wstring key = NamespaceKeyPath(own);
    // A loadable file throughout, so each miss below comes from the state of the key or value and
    // not from the library.
    const std::wstring copy = scratch.Copy(TestLibrary(L"qvdl_exports.dll"), L"direct", L"qvdl_direct.dll");
    EXPECT_EQ(nullptr, LoadFromRegistryKey(key, L"qvdl_direct.dll")) << "no key";
    // Creates the key with a value of another name, which moves the test from a missing key to a
    // missing value.
    ASSERT_TRUE(registry.SetString(key, L"other.dll", copy));
    EXPECT_EQ(nullptr, LoadFromRegistryKey(key, L"qvdl_direct.dll")) << "no value";
    ASSERT_TRUE(registry.SetString(key, L"qvdl_direct.dll", L""));
    EXPECT_EQ(nullptr, LoadFromRegistryKey(key, L"qvdl_direct.dll")) << "empty text";
    // The bytes are those of a valid, terminated path, so the value type alone makes this a miss.
    ASSERT_TRUE(registry.SetRaw(key, L"qvdl_direct.dll", REG_BINARY, copy.c_str(),
                                static_cast<DWORD>((copy.size() + 1) * sizeof(wchar_t))));
    EXPECT_EQ(nullptr, LoadFromRegistryKey(key, L"qvdl_direct.dll")) << "binary";
    // Without a terminator stored, the whole text still counts.
    ASSERT_TRUE(registry.SetRaw(key, L"qvdl_direct.dll", REG_SZ, copy.c_str(),
                                static_cast<DWORD>(copy.size() * sizeof(wchar_t))));
    // The registry returns string data as it was stored, without adding a terminator, so the
    // reader must go by the stored length.
    HMODULE module = LoadFromRegistryKey(key, L"qvdl_direct.dll");
    ASSERT_NE(nullptr, module);
    EXPECT_TRUE(SamePath(copy, ModuleFilePath(module)));
    FreeLibrary(module);
}

}  // namespace
