/*
 * Exercises delay-load binding end to end: real import stubs, real libraries on disk and a
 * registry key that tells where they are. A stub is reached through its slot; binding replaces the
 * slot's value with the function, and the tests compare slots before and after to see what was
 * bound. The fixture gives the libraries names of their own in a scratch folder and plants decoys
 * where the default search would look. Bound slots, loaded libraries and the loader's namespace
 * name last for the whole process, so tests affect each other and some rely on their order in the
 * file.
 */
#include "delayload/DelayImportEntry.h"
#include "delayload/DelayLoadBinding.h"
#include "delayload/DelayLoader.h"
#include "delayload/ExceptionGuard.h"
#include "delayload/PrepareDelayLoad.h"
#include "delayload/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace qv::delayload;

// Delay-loaded through dlltool -y stubs (see defs/); declared without dllimport so that every call
// goes through the stub. The slots are the libraries' delay-load import address table entries.
extern "C" {
// The prefix tells the library: Bound is qvdlt_bound.dll, Whole is qvdlt_whole.dll, and so on. A
// test that needs an unbound library has to use one that no earlier test has bound.
int BoundInit();
int BoundInitCalls();
int BoundAdd(int a, int b);
int __stdcall BoundStdcall(int a, int b);
int BoundOrdinal();
int BoundMissing();
int AbsentInit();
int NoEntryInit();
int QvdlNestedInitMissingLibrary();
int QvdlNestedInitMissingFunction();
int RaceAdd(int a, int b);
int WholeInit();
int WholeAdd(int a, int b);
int __stdcall WholeStdcall(int a, int b);
int WholeOrdinal();
int PartialInit();
int PartialMissing();

// The assembler label is __imp_ followed by the symbol's 32-bit decorated name, so BoundInit gives
// __imp__BoundInit and a __stdcall function with two int arguments ends in @8. Declaring the slot
// as a FARPROC lets a test read it without calling through it.
extern FARPROC BoundInitSlot __asm__("__imp__BoundInit");
extern FARPROC BoundMissingSlot __asm__("__imp__BoundMissing");
extern FARPROC AbsentInitSlot __asm__("__imp__AbsentInit");
extern FARPROC NoEntryInitSlot __asm__("__imp__NoEntryInit");
extern FARPROC NestedMissingLibrarySlot __asm__("__imp__QvdlNestedInitMissingLibrary");
extern FARPROC NestedMissingFunctionSlot __asm__("__imp__QvdlNestedInitMissingFunction");
extern FARPROC RaceAddSlot __asm__("__imp__RaceAdd");
extern FARPROC WholeInitSlot __asm__("__imp__WholeInit");
extern FARPROC WholeAddSlot __asm__("__imp__WholeAdd");
extern FARPROC WholeStdcallSlot __asm__("__imp__WholeStdcall@8");
extern FARPROC WholeOrdinalSlot __asm__("__imp__WholeOrdinal");
extern FARPROC PartialInitSlot __asm__("__imp__PartialInit");
extern FARPROC PartialMissingSlot __asm__("__imp__PartialMissing");
}

namespace {

// PrepareDelayLoad's answers.
constexpr std::int32_t kPrepared = 0;
constexpr std::int32_t kLibraryNotFound = 1;
constexpr std::int32_t kEntryNotFound = 2;
constexpr std::int32_t kInvalidDescriptor = 3;  // or no entry at all

// An old-style descriptor (plain addresses, attribute bit 0 clear): the binding refuses it.
INT_PTR WINAPI BindOldStyleDescriptor() {
    // Static, because the descriptor stores this address itself where a new-style one would hold
    // an RVA.
    static const char name[] = "qvdlt_va.dll";
    static DelayLoadDescriptor descriptor{
        0, static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(name)), 0, 0, 0, 0, 0, 0};
    static FARPROC slot = nullptr;
    return reinterpret_cast<INT_PTR>(BindDelayLoadImport(&descriptor, &slot));
}

// Sets up the libraries once for all tests rather than for each one, because a binding made in one
// test cannot be undone for the next.
class PrepareDelayLoadTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ownNamespace = L"lm_qvt" + UniqueTag();
        scratch = std::make_unique<testing_support::TemporaryFolder>(L"qvdl");
        registry = std::make_unique<testing_support::ScratchValues>();
        // Taken before both are changed below, so that the teardown can put them back.
        savedDirectory = CurrentDirectoryPath();
        savedPath = EnvironmentValue(L"PATH");
        const std::wstring key = NamespaceKeyPath(ownNamespace);
        const struct {
            const wchar_t* source;
            const wchar_t* name;
        } libraries[] = {{L"qvdl_deps.dll", L"qvdlt_bound.dll"},    {L"qvdl_noentry.dll", L"qvdlt_noentry.dll"},
                         {L"qvdl_nested.dll", L"qvdlt_nested.dll"}, {L"qvdl_deps.dll", L"qvdlt_race.dll"},
                         {L"qvdl_exports.dll", L"qvdlt_whole.dll"}, {L"qvdl_exports.dll", L"qvdlt_partial.dll"}};
        // Each copy goes under its own name, with its full path stored as a value of the namespace
        // key. One source under two names makes two separate modules with separate state:
        // qvdl_deps.dll serves as both qvdlt_bound.dll and qvdlt_race.dll, so the calls counted in
        // one do not show in the other.
        for (const auto& library : libraries) {
            const std::wstring copy = scratch->Copy(TestLibrary(library.source), L"ns", library.name);
            registry->SetString(key, library.name, copy);
        }
        // Where only the default search order would look.
        for (const wchar_t* name : {L"qvdlt_absent.dll", L"qvdlt_inner_absent.dll"}) {
            scratch->Copy(TestLibrary(L"qvdl_decoy.dll"), L"cwd", name);
            scratch->Copy(TestLibrary(L"qvdl_decoy.dll"), L"path", name);
        }
        SetCurrentDirectoryW(scratch->Folder(L"cwd").c_str());
        // The decoys' folder comes first, with the former PATH kept behind it for everything else.
        SetEnvironmentVariableW(L"PATH", (scratch->Folder(L"path") + L";" + savedPath).c_str());
        ClearDecoyMark();
    }

    static void TearDownTestSuite() {
        // Windows does not remove a folder that is a process's current directory, so this comes
        // before the scratch folder is dropped.
        SetCurrentDirectoryW(savedDirectory.c_str());
        SetEnvironmentVariableW(L"PATH", savedPath.c_str());
        registry.reset();
        // Bound libraries stay loaded for the life of the process; release them so that the
        // scratch folder can go.
        for (const wchar_t* name : {L"qvdlt_bound.dll", L"qvdlt_noentry.dll", L"qvdlt_nested.dll", L"qvdlt_whole.dll",
                                    L"qvdlt_partial.dll"}) {
            const std::wstring path = scratch->Path() + L"\\ns\\" + name;
            // GetModuleHandleW adds no reference and FreeLibrary drops one, so the loop ends once
            // the module is gone; the limit of 16 ends it for a module that never unloads. The
            // slots keep pointing into the unloaded code, so no import may be called after this.
            // qvdlt_race.dll is not in the list because its own test releases it.
            for (int i = 0; i < 16; ++i) {
                HMODULE module = GetModuleHandleW(path.c_str());
                if (module == nullptr) break;
                FreeLibrary(module);
            }
        }
        scratch.reset();
    }

    static std::wstring LibraryCopy(const wchar_t* name) { return scratch->Path() + L"\\ns\\" + name; }

    // Gives null when the library has no such export. The name must match the export table
    // exactly, so a __stdcall export is asked for as "_QvdlStdcall@8".
    template <typename T>
    static T Export(HMODULE module, const char* name) {
        return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }

    // Binds qvdlt_bound.dll under the process's own namespace (a no-op once it is bound).
    static void EnsureBound() {
        // Also leaves the loader's namespace name set to ownNamespace, which later bindings in the
        // calling test use. A failing ASSERT returns only from this helper, and the test itself
        // goes on.
        DelayLoadError error{};
        ASSERT_EQ(kPrepared,
                  PrepareDelayLoad(ownNamespace.c_str(), DelayImportEntry(&BoundInit, BoundInitSlot), &error));
    }

    static std::wstring ownNamespace;
    // Held by pointer so that the teardown decides when the folder and the registry values go,
    // instead of the end of the process.
    static std::unique_ptr<testing_support::TemporaryFolder> scratch;
    static std::unique_ptr<testing_support::ScratchValues> registry;
    static std::wstring savedDirectory, savedPath;
};

std::wstring PrepareDelayLoadTest::ownNamespace;
std::unique_ptr<testing_support::TemporaryFolder> PrepareDelayLoadTest::scratch;
std::unique_ptr<testing_support::ScratchValues> PrepareDelayLoadTest::registry;
std::wstring PrepareDelayLoadTest::savedDirectory;
std::wstring PrepareDelayLoadTest::savedPath;

// Has to run before any other test that prepares BoundInit: the call counts of 1 and 2 below
// assume that nothing has called it yet.
TEST_F(PrepareDelayLoadTest, BindsThroughTheSlotThenReusesTheBoundLibrary) {
    const FARPROC stub = DelayImportEntry(&BoundInit, BoundInitSlot);
    ASSERT_NE(nullptr, stub) << "the slot leads to the stub";
    DelayLoadError error;
    // Filled with a non-zero pattern, so the checks below pass only if a successful preparation
    // writes the record as well.
    std::memset(&error, 0x55, sizeof error);
    ASSERT_EQ(kPrepared, PrepareDelayLoad(ownNamespace.c_str(), stub, &error));
    EXPECT_EQ(kPrepared, error.code);
    EXPECT_STREQ("", error.library);

    HMODULE module = GetModuleHandleW(LibraryCopy(L"qvdlt_bound.dll").c_str());
    ASSERT_NE(nullptr, module) << "bound from the namespace key's path";
    EXPECT_EQ(Export<FARPROC>(module, "QvdlInit"), BoundInitSlot) << "the slot now holds the function";
    auto dependencyCalls = Export<int (*)()>(module, "QvdlDepsCalls");
    auto received = Export<int (*)(wchar_t*, int)>(module, "QvdlDepsLastNamespace");
    ASSERT_TRUE(dependencyCalls && received);
    wchar_t seen[256] = {};
    received(seen, 256);
    EXPECT_EQ(ownNamespace, seen) << "the library was told the preparation's namespace";
    EXPECT_EQ(1, dependencyCalls());

    // The other imports bind with the handle the preparation left, by name, decorated name and
    // ordinal, even under a namespace that configures nothing.
    DelayLoader::Instance().namespaceName = L"lm_unconfigured";
    // One call so far, made by the preparation itself; asking for the count adds none.
    EXPECT_EQ(1, BoundInitCalls());
    EXPECT_EQ(5, BoundAdd(2, 3));
    EXPECT_EQ(42, BoundStdcall(4, 2));
    EXPECT_EQ(7, BoundOrdinal());
    EXPECT_EQ(1, dependencyCalls()) << "no second search";

    // A preparation with the bound slot's value calls the function directly.
    ASSERT_EQ(kPrepared, PrepareDelayLoad(L"lm_unconfigured", DelayImportEntry(&BoundInit, BoundInitSlot), &error));
    // The second preparation called the function once more through the bound slot. The dependency
    // count stays at 1, so no new search was made.
    EXPECT_EQ(2, BoundInitCalls());
    EXPECT_EQ(1, dependencyCalls());
    // The name is taken over even when the entry is already bound.
    EXPECT_EQ(L"lm_unconfigured", DelayLoader::Instance().namespaceName);
    EXPECT_FALSE(DecoyLoaded());
}

// Each row is prepared four times, in two rounds with and without an error record, and must give
// the same code every time. In the nested rows the reported library is the one the initialisation
// missed, such as qvdlt_inner_absent.dll, and not qvdlt_nested.dll, whose entry was called.
TEST_F(PrepareDelayLoadTest, FailuresBecomeCodesWithTheLibrarysName) {
    const struct {
        const char* title;
        FARPROC (*entry)();   // read again before every preparation
        const FARPROC* slot;  // a slot whose own binding fails, or null
        std::int32_t code;
        const char* library;
    } cases[] = {
        {"library found nowhere", [] { return DelayImportEntry(&AbsentInit, AbsentInitSlot); }, &AbsentInitSlot,
         kLibraryNotFound, "qvdlt_absent.dll"},
        {"entry not in the library", [] { return DelayImportEntry(&NoEntryInit, NoEntryInitSlot); }, &NoEntryInitSlot,
         kEntryNotFound, "qvdlt_noentry.dll"},
        {"the library's initialisation misses its own library",
         [] { return DelayImportEntry(&QvdlNestedInitMissingLibrary, NestedMissingLibrarySlot); }, nullptr,
         kLibraryNotFound, "qvdlt_inner_absent.dll"},
        {"the library's initialisation misses a function",
         [] { return DelayImportEntry(&QvdlNestedInitMissingFunction, NestedMissingFunctionSlot); }, nullptr,
         kEntryNotFound, "kernel32.dll"},
        {"descriptor without relative addresses", [] { return static_cast<FARPROC>(&BindOldStyleDescriptor); }, nullptr,
         kInvalidDescriptor, "qvdlt_va.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Twice: a failed binding leaves the slot leading to the stub, so it fails the same way; a
        // library whose own initialisation fails is bound, and its entry is called again.
        for (int round = 0; round < 2; ++round) {
            // Read anew in each round because the first one may have bound the slot. That happens
            // in the nested rows, which is why they name no slot to compare.
            const FARPROC entry = c.entry();
            ASSERT_NE(nullptr, entry);
            DelayLoadError error{};
            EXPECT_EQ(c.code, PrepareDelayLoad(ownNamespace.c_str(), entry, &error));
            EXPECT_EQ(c.code, error.code);
            EXPECT_STREQ(c.library, error.library);
            EXPECT_EQ(c.code, PrepareDelayLoad(ownNamespace.c_str(), entry, nullptr)) << "without an error record";
            if (c.slot != nullptr) {
                // The slot still holds the value the entry was read from, so nothing was published
                // for the failed binding.
                EXPECT_EQ(entry, *c.slot);
            }
        }
        EXPECT_EQ(ownNamespace, DelayLoader::Instance().namespaceName);
    }
    EXPECT_FALSE(DecoyLoaded()) << "a decoy in the current directory or on PATH was loaded";
}

// An ordinary function that stands in no import slot. Preparing it calls it and finds no library
// whose other imports would need binding.
INT_PTR WINAPI PlainEntry() { return 0; }

TEST_F(PrepareDelayLoadTest, PreparingTheLibraryBindsEveryImportBeforeAnyIsCalled) {
    // Kept from before the preparation, to show below that WholeAdd was bound without having been
    // called.
    const FARPROC addStub = WholeAddSlot;
    DelayLoadError error{};
    ASSERT_EQ(kPrepared, PrepareDelayLoad(ownNamespace.c_str(), DelayImportEntry(&WholeInit, WholeInitSlot), &error,
                                          PreparedImports::Library));
    HMODULE module = GetModuleHandleW(LibraryCopy(L"qvdlt_whole.dll").c_str());
    ASSERT_NE(nullptr, module);
    EXPECT_NE(addStub, WholeAddSlot);
    EXPECT_EQ(Export<FARPROC>(module, "QvdlInit"), WholeInitSlot);
    EXPECT_EQ(Export<FARPROC>(module, "QvdlAdd"), WholeAddSlot) << "by name";
    EXPECT_EQ(Export<FARPROC>(module, "_QvdlStdcall@8"), WholeStdcallSlot) << "by decorated name";
    // Ordinal 7 has no name to look up, so the expected address is fetched by number.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(7)), WholeOrdinalSlot) << "by ordinal";
    EXPECT_EQ(5, WholeAdd(2, 3));
    EXPECT_EQ(42, WholeStdcall(4, 2));
    EXPECT_EQ(7, WholeOrdinal());
}

// The rows depend on their order. The first binds PartialInit alone and succeeds although
// PartialMissing has no export behind it; the next two ask for the whole library and fail on that
// import, the second time as well, since a failed attempt must not count as done.
TEST_F(PrepareDelayLoadTest, PreparingTheLibraryFailsOnAnImportItLacks) {
    const FARPROC missingStub = DelayImportEntry(&PartialMissing, PartialMissingSlot);
    const struct {
        const char* title;
        FARPROC (*entry)();  // read again before every preparation
        PreparedImports imports;
        std::int32_t code;
        const char* library;
    } cases[] = {
        {"the entry alone", [] { return DelayImportEntry(&PartialInit, PartialInitSlot); }, PreparedImports::Entry,
         kPrepared, ""},
        {"the whole library", [] { return DelayImportEntry(&PartialInit, PartialInitSlot); }, PreparedImports::Library,
         kEntryNotFound, "qvdlt_partial.dll"},
        {"the whole library again", [] { return DelayImportEntry(&PartialInit, PartialInitSlot); },
         PreparedImports::Library, kEntryNotFound, "qvdlt_partial.dll"},
        {"an entry that is no import of the module", [] { return reinterpret_cast<FARPROC>(&PlainEntry); },
         PreparedImports::Library, kPrepared, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        DelayLoadError error{};
        EXPECT_EQ(c.code, PrepareDelayLoad(ownNamespace.c_str(), c.entry(), &error, c.imports));
        EXPECT_EQ(c.code, error.code);
        EXPECT_STREQ(c.library, error.library);
        EXPECT_EQ(c.code, PrepareDelayLoad(ownNamespace.c_str(), c.entry(), nullptr, c.imports))
            << "without an error record";
    }
    // Still loaded although two of the preparations failed, as the first row had bound its entry.
    ASSERT_NE(nullptr, GetModuleHandleW(LibraryCopy(L"qvdlt_partial.dll").c_str()));
    EXPECT_EQ(missingStub, PartialMissingSlot) << "the missing one still leads to its stub";
    EXPECT_FALSE(DecoyLoaded());
}

// Without an entry the call must fail before it takes over the namespace: lm_before stays and
// lm_after never appears. The error record, when given, is filled in all the same.
TEST_F(PrepareDelayLoadTest, NullEntryTouchesNothing) {
    DelayLoader::Instance().namespaceName = L"lm_before";
    DelayLoadError error;
    std::memset(&error, 0x55, sizeof error);
    EXPECT_EQ(kInvalidDescriptor, PrepareDelayLoad(L"lm_after", nullptr, &error));
    EXPECT_EQ(kInvalidDescriptor, error.code);
    EXPECT_STREQ("", error.library);
    EXPECT_EQ(kInvalidDescriptor, PrepareDelayLoad(L"lm_after", nullptr, nullptr));
    EXPECT_EQ(L"lm_before", DelayLoader::Instance().namespaceName);
}

TEST_F(PrepareDelayLoadTest, NullNameMeansTheEmptyNamespace) {
    DelayLoadError error{};
    // AbsentInit can be used in several tests because its library is never found and its slot
    // therefore keeps leading to the stub.
    EXPECT_EQ(kLibraryNotFound, PrepareDelayLoad(nullptr, DelayImportEntry(&AbsentInit, AbsentInitSlot), &error));
    EXPECT_EQ(L"", DelayLoader::Instance().namespaceName);
    EXPECT_STREQ("qvdlt_absent.dll", error.library);
}

// The two strings are copied while the exception is being handled, since the record's own pointers
// need not outlive it. The other pointers in information are copied as they are.
struct Captured {
    DWORD code = 0;
    DelayLoadInformation information{};
    std::string library, procedure;
};

bool CaptureDelayLoadFailure(const EXCEPTION_RECORD& record, void* context) {
    auto& captured = *static_cast<Captured*>(context);
    // Delay-load failures have 0xC06D in the upper half and a Windows error code in the lower:
    // 0xC06D007E carries 126, ERROR_MOD_NOT_FOUND. Their single parameter is the address of the
    // information record. Returning false leaves any other exception to the next handler.
    if ((record.ExceptionCode & 0xFFFF0000u) != 0xC06D0000u || record.NumberParameters != 1) return false;
    captured.code = record.ExceptionCode;
    captured.information = *reinterpret_cast<const DelayLoadInformation*>(record.ExceptionInformation[0]);
    if (captured.information.libraryName) captured.library = captured.information.libraryName;
    // An import by ordinal has no name to read.
    if (captured.information.procedure.importByName) captured.procedure = captured.information.procedure.name;
    return true;
}

// Calls the stubs directly. With no preparation around them to turn a failure into a code, it is
// raised as a structured exception, and the guard returns the code it caught. This must run before
// the test that gives BoundMissing a replacement, as that slot no longer leads to its stub
// afterwards.
TEST_F(PrepareDelayLoadTest, FailureOutsideAPreparationRaisesWithTheInformationRecord) {
    // With the library already bound, the missing function is the only thing that can fail in the
    // first half.
    EnsureBound();
    HMODULE module = GetModuleHandleW(LibraryCopy(L"qvdlt_bound.dll").c_str());
    ASSERT_NE(nullptr, module);

    Captured missing;
    {
        ExceptionGuard guard(&CaptureDelayLoadFailure, &missing);
        EXPECT_EQ(kDelayLoadProcedureNotFound, guard.Call([](void*) { BoundMissing(); }, nullptr));
    }
    // Nine 32-bit fields, the procedure taking two of them: 9 * 4 = 36 bytes.
    EXPECT_EQ(36u, missing.information.size);
    ASSERT_NE(nullptr, missing.information.descriptor);
    EXPECT_EQ(1u, missing.information.descriptor->attributes & 1);
    EXPECT_EQ(&BoundMissingSlot, missing.information.importSlot);
    EXPECT_EQ("qvdlt_bound.dll", missing.library);
    EXPECT_EQ(1u, missing.information.procedure.importByName);
    EXPECT_EQ("QvdlMissingExport", missing.procedure);
    // Known here because the library was loaded before the lookup failed; in the second half there
    // is no module to report.
    EXPECT_EQ(module, missing.information.module);
    EXPECT_EQ(nullptr, missing.information.function);
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), missing.information.lastError);

    Captured absent;
    {
        ExceptionGuard guard(&CaptureDelayLoadFailure, &absent);
        EXPECT_EQ(kDelayLoadModuleNotFound, guard.Call([](void*) { AbsentInit(); }, nullptr));
    }
    EXPECT_EQ(36u, absent.information.size);
    EXPECT_EQ(&AbsentInitSlot, absent.information.importSlot);
    EXPECT_EQ("qvdlt_absent.dll", absent.library);
    EXPECT_EQ("QvdlInit", absent.procedure);
    EXPECT_EQ(nullptr, absent.information.module);
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), absent.information.lastError);
}

// Uses a code outside the 0xC06D range, so the preparation has no business turning it into an
// answer.
INT_PTR WINAPI RaiseForeign() {
    RaiseException(0xE0515602, 0, 0, nullptr);
    return 0;
}

bool TakeForeign(const EXCEPTION_RECORD& record, void*) { return record.ExceptionCode == 0xE0515602; }

TEST_F(PrepareDelayLoadTest, ForeignExceptionPassesOnAndReleasesTheLock) {
    void* head;
    // On 32-bit Windows fs:0 holds the head of the thread's chain of exception frames. If the
    // preparation left its frame linked after the unwinding, the head would differ and point into
    // stack that is no longer in use.
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    {
        ExceptionGuard outer(&TakeForeign, nullptr);
        EXPECT_EQ(0xE0515602u, outer.Call(
                                   [](void*) {
                                       DelayLoadError error{};
                                       const std::int32_t code = PrepareDelayLoad(L"lm_foreign", &RaiseForeign, &error);
                                       // Reached only if the preparation swallowed the exception
                                       // and returned.
                                       ADD_FAILURE() << "the exception was taken by the preparation: " << code;
                                   },
                                   nullptr));
    }
    void* after;
    asm volatile("movl %%fs:0, %0" : "=r"(after));
    EXPECT_EQ(head, after);
    std::mutex& mutex = DelayLoader::Instance().mutex;
    ASSERT_TRUE(mutex.try_lock()) << "the preparation's lock was left held";
    // Given back at once, because the preparation below needs the lock.
    mutex.unlock();
    DelayLoadError error{};
    // An ordinary failure is still turned into its code after the foreign exception has passed
    // through.
    EXPECT_EQ(kLibraryNotFound,
              PrepareDelayLoad(ownNamespace.c_str(), DelayImportEntry(&AbsentInit, AbsentInitSlot), &error));
}

int Replacement() { return 4242; }

// Continuing execution makes RaiseException return to the code that raised. That code then finds
// the function in its own information record, so the handler has to write through the pointer; a
// changed copy would be lost.
LONG CALLBACK ResumeWithReplacement(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (record.ExceptionCode != kDelayLoadModuleNotFound && record.ExceptionCode != kDelayLoadProcedureNotFound)
        return EXCEPTION_CONTINUE_SEARCH;
    auto* information = reinterpret_cast<DelayLoadInformation*>(record.ExceptionInformation[0]);
    information->function = reinterpret_cast<FARPROC>(&Replacement);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Both calls go straight to the stubs and end in Replacement, but only the missing function's slot
// keeps it. BoundMissing stays replaced for the rest of the process, so a test that expects it to
// fail has to come earlier.
TEST_F(PrepareDelayLoadTest, HandlerThatResumesSuppliesTheFunction) {
    EnsureBound();
    const FARPROC absentStub = AbsentInitSlot;
    const FARPROC missingStub = BoundMissingSlot;
    // The 1 puts this handler at the front of the vectored list, and vectored handlers run before
    // any frame-based one.
    void* handler = AddVectoredExceptionHandler(1, &ResumeWithReplacement);
    ASSERT_NE(nullptr, handler);
    DelayLoader::Instance().namespaceName = ownNamespace;
    const int fromAbsent = AbsentInit();
    const int fromMissing = BoundMissing();
    RemoveVectoredExceptionHandler(handler);
    EXPECT_EQ(4242, fromAbsent);
    EXPECT_EQ(4242, fromMissing);
    EXPECT_EQ(absentStub, AbsentInitSlot) << "a library not found leaves the slot alone";
    EXPECT_NE(missingStub, BoundMissingSlot);
    EXPECT_EQ(reinterpret_cast<FARPROC>(&Replacement), BoundMissingSlot) << "the supplied function is kept";
}

TEST_F(PrepareDelayLoadTest, TwoThreadsBindingOneLibraryKeepOneReference) {
    EnsureBound();  // sets the process's own namespace for the bindings below
    const std::wstring path = LibraryCopy(L"qvdlt_race.dll");
    // Loaded first by the test itself, to reach the library's controls and to have a known
    // reference of its own to count from.
    HMODULE mine = LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, mine);
    auto rendezvous = Export<void (*)(int)>(mine, "QvdlDepsSetRendezvous");
    auto dependencyCalls = Export<int (*)()>(mine, "QvdlDepsCalls");
    ASSERT_TRUE(rendezvous && dependencyCalls);
    // Both bindings wait inside the library's dependencies call until the other is there too:
    // both have loaded it before either publishes the handle.
    rendezvous(2);

    std::atomic<int> ready{0};
    int results[2] = {};
    auto bind = [&](int index) {
        ready.fetch_add(1);
        // Holds each thread until both have started, so that neither binds the slot before the
        // other has called the stub.
        while (ready.load() < 2) {}
        results[index] = RaceAdd(index, 100);
    };
    std::thread first(bind, 0), second(bind, 1);
    first.join();
    second.join();

    // Each call must return its own sum, 0 + 100 and 1 + 100, whichever thread published the
    // handle.
    EXPECT_EQ(100, results[0]);
    EXPECT_EQ(101, results[1]);
    EXPECT_EQ(2, dependencyCalls()) << "both threads searched";
    EXPECT_EQ(Export<FARPROC>(mine, "QvdlAdd"), RaceAddSlot);
    // Ours plus exactly one held by the binding: two releases unload the library.
    FreeLibrary(mine);
    EXPECT_EQ(mine, GetModuleHandleW(path.c_str())) << "the binding holds a reference";
    // Drops the binding's reference on its behalf. RaceAddSlot now points into unloaded code, so
    // RaceAdd must not be called after this.
    FreeLibrary(mine);
    EXPECT_EQ(nullptr, GetModuleHandleW(path.c_str())) << "the second thread's reference was not dropped";
}

}  // namespace
