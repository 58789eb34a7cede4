// Fault injection on this test program's own imports: the calls below go through its import
// address table, as the statically linked code of any test program does. Each call is made in a
// function of its own: the compiler takes the table for constant and may keep an entry it read
// once for the rest of a function.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/UniqueAny.h"
#include "tests/support/ImportFaults.h"

using testing_support::ImportFaults;

namespace {

// A null name gives the module of the running program, so the faults go into the table that the
// calls below use.
HMODULE Self() { return GetModuleHandleW(nullptr); }

// One call of an import through this program's table: whether it succeeded and the error code
// it left (the registry calls return theirs; an allocation's is errno).
struct Outcome {
    bool succeeded;
    DWORD error;
};

// The last error is cleared first, so a code found afterwards comes from this call. The braces
// evaluate from left to right, so the handle is tested before the code is read, and both happen
// before the handle is closed.
__attribute__((noinline)) Outcome CallCreateEvent() {
    SetLastError(0);
    qv::base::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return {event.IsValid(), GetLastError()};
}

__attribute__((noinline)) Outcome CallCreateFile() {
    SetLastError(0);
    // NUL opens on every Windows system and needs no file on disk, so without a fault this call
    // succeeds.
    qv::base::UniqueFileHandle file(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return {file.IsValid(), GetLastError()};
}

__attribute__((noinline)) Outcome CallWait() {
    // The event is made signalled, so a wait with a zero timeout succeeds at once. The last error
    // is cleared only after CreateEventW, which may set it itself.
    qv::base::UniqueHandle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    SetLastError(0);
    const DWORD result = WaitForSingleObject(event.Get(), 0);
    return {result == WAIT_OBJECT_0, result == WAIT_FAILED ? GetLastError() : 0};
}

__attribute__((noinline)) Outcome CallGetAttributes() {
    wchar_t folder[MAX_PATH];
    // The system folder is there on every machine, so only a planned fault makes the query fail.
    GetSystemDirectoryW(folder, MAX_PATH);
    SetLastError(0);
    const DWORD attributes = GetFileAttributesW(folder);
    return {attributes != INVALID_FILE_ATTRIBUTES, attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0};
}

__attribute__((noinline)) Outcome CallRegOpen() {
    qv::base::UniqueRegistryKey key;
    SetLastError(0);
    // Registry functions return their error code, so the result is used and not the last error.
    const LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.Receive());
    return {result == ERROR_SUCCESS, static_cast<DWORD>(result)};
}

__attribute__((noinline)) Outcome CallMalloc() {
    errno = 0;
    // The volatile pointer keeps the compiler from dropping an allocation that nothing uses, and
    // the call with it.
    void* volatile block = std::malloc(64);
    const bool got = block != nullptr;
    std::free(block);
    return {got, static_cast<DWORD>(errno)};
}

struct Case {
    const char* dll;
    const char* function;
    Outcome (*call)();
    // Set only where the failure has a code of its own: malloc reports ENOMEM through errno
    // whatever code the plan names.
    DWORD expectedError;  // 0: the plan's code
};

// A code these calls would hardly give by themselves, so finding it points to the plan.
constexpr DWORD kPlanned = ERROR_DISK_FULL;

// The second entry spells the DLL's name in another case on purpose: the lookup must find it all
// the same.
const Case kCases[] = {
    {"KERNEL32.dll", "CreateEventW", CallCreateEvent, 0}, {"kernel32.DLL", "CreateFileW", CallCreateFile, 0},
    {"KERNEL32.dll", "WaitForSingleObject", CallWait, 0}, {"KERNEL32.dll", "GetFileAttributesW", CallGetAttributes, 0},
    {"ADVAPI32.dll", "RegOpenKeyExW", CallRegOpen, 0},    {"msvcrt.dll", "malloc", CallMalloc, ENOMEM},
};

TEST(ImportFaults, FailsExactlyThePlannedCallsWithTheFunctionsOwnFailure) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.function);
        // Made anew for each case, so counts and recorded failures do not carry over from the one
        // before.
        ImportFaults faults(Self());
        ASSERT_TRUE(faults.Ready());
        // This thread's calls only: the program's other threads (the thread runtime's waits among
        // them) call the same imports at any time.
        ASSERT_TRUE(
            faults.Fail(c.dll, c.function, ImportFaults::Plan::Nth(2, kPlanned).OnThread(GetCurrentThreadId())));
        // All three calls come before the first check, because the checks may allocate on this
        // thread and would take a number in malloc's plan.
        const Outcome first = c.call();
        const Outcome second = c.call();
        const Outcome third = c.call();
        EXPECT_TRUE(first.succeeded);
        EXPECT_FALSE(second.succeeded);
        EXPECT_EQ(second.error, c.expectedError != 0 ? c.expectedError : kPlanned);
        EXPECT_TRUE(third.succeeded);
        // At least 3, not exactly 3: calls from other threads and from the checks are counted too,
        // though the plan does not number other threads' calls.
        EXPECT_GE(faults.Calls(c.dll, c.function), 3u);
        const std::vector<ImportFaults::FailedCall> failures = faults.Failures();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_STRCASEEQ(failures[0].dll.c_str(), c.dll);
        EXPECT_EQ(failures[0].function, c.function);
        EXPECT_EQ(failures[0].call, 2u);
        EXPECT_EQ(failures[0].threadId, GetCurrentThreadId());
        EXPECT_TRUE(failures[0].inModule) << "the call came from this program";
    }
}

TEST(ImportFaults, RangesAndLastingFaults) {
    struct Plan {
        ImportFaults::Plan plan;
        std::vector<bool> succeeded;  // calls 1 to 6
    };
    // Both ends of a range fail: Range(2, 4) fails calls 2, 3 and 4. From(3) has no end, and
    // Never() counts without failing anything.
    const Plan plans[] = {
        {ImportFaults::Plan::Range(2, 4), {true, false, false, false, true, true}},
        {ImportFaults::Plan::From(3), {true, true, false, false, false, false}},
        {ImportFaults::Plan::Never(), {true, true, true, true, true, true}},
    };
    for (const Plan& p : plans) {
        ImportFaults faults(Self());
        ASSERT_TRUE(faults.Fail("KERNEL32.dll", "CreateEventW", p.plan.OnThread(GetCurrentThreadId())));
        std::vector<bool> seen;
        for (int call = 0; call < 6; ++call) seen.push_back(CallCreateEvent().succeeded);
        EXPECT_EQ(seen, p.succeeded) << "plan from " << p.plan.first << " to " << p.plan.last;
        // The failures the caller saw must agree with the object's own count and with its list.
        const auto failed = static_cast<std::size_t>(std::count(seen.begin(), seen.end(), false));
        EXPECT_EQ(faults.FailureCount(), failed);
        EXPECT_EQ(faults.Failures().size(), failed);
    }
}

// A conversion that no runtime code of this program makes while the threads run.
__attribute__((noinline)) bool Convert() {
    wchar_t unit = 0;
    return MultiByteToWideChar(CP_UTF8, 0, "a", 1, &unit, 1) == 1;
}

TEST(ImportFaults, CountsEveryCallOfConcurrentThreads) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 2000;
    ImportFaults faults(Self());
    // The plan has no thread, so it numbers the calls of all four together. Calls 1001 to 1100 are
    // 100 failures out of 8000, whichever threads they fall to.
    ASSERT_TRUE(faults.Fail("KERNEL32.dll", "MultiByteToWideChar", ImportFaults::Plan::Range(1001, 1100)));
    // Each thread writes only its own element, and the elements are read after the joins, so no
    // lock is needed.
    std::vector<int> failedPerThread(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int call = 0; call < kCalls; ++call) {
                if (!Convert()) ++failedPerThread[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // An exact count: a single lost increment among the 8000 calls would show here.
    EXPECT_EQ(faults.Calls("KERNEL32.dll", "MultiByteToWideChar"), static_cast<unsigned long>(kThreads * kCalls));
    int failed = 0;
    for (int count : failedPerThread) failed += count;
    EXPECT_EQ(failed, 100);
    EXPECT_EQ(faults.FailureCount(), 100u);
}

// A plan for one thread numbers and fails only that thread's calls; the others' are still counted.
TEST(ImportFaults, APlanForOneThreadLeavesTheOthersCalls) {
    ImportFaults faults(Self());
    ASSERT_TRUE(
        faults.Fail("KERNEL32.dll", "MultiByteToWideChar", ImportFaults::Plan::From(2).OnThread(GetCurrentThreadId())));
    int otherFailed = 0;
    std::thread other([&] {
        for (int call = 0; call < 50; ++call) otherFailed += Convert() ? 0 : 1;
    });
    // Joining first makes otherFailed ready to read and puts all 50 of the other thread's calls
    // before this thread's first.
    other.join();
    EXPECT_EQ(otherFailed, 0);
    EXPECT_TRUE(Convert()) << "this thread's first call";
    EXPECT_FALSE(Convert()) << "this thread's second call";
    // The 50 calls of the other thread and the two made here. The plan's own numbering leaves out
    // the 50, so the failure below is call 2 and not call 52.
    EXPECT_EQ(faults.Calls("KERNEL32.dll", "MultiByteToWideChar"), 52u);
    ASSERT_EQ(faults.Failures().size(), 1u);
    EXPECT_EQ(faults.Failures()[0].call, 2u);
    EXPECT_EQ(faults.Failures()[0].threadId, GetCurrentThreadId());
}

// A replacement of the test's own for an uncovered import, and one behind a covered import's
// counting wrapper.
ULONGLONG WINAPI FixedTicks() { return 0x100000005ull; }
__attribute__((noinline)) ULONGLONG Ticks() { return GetTickCount64(); }
__attribute__((noinline)) DWORD Zone(TIME_ZONE_INFORMATION& zone) { return GetTimeZoneInformation(&zone); }

// Must be set before Zone is called through the replacement, which calls it first.
decltype(&GetTimeZoneInformation) g_realZone = nullptr;
// Lets the real call fill the structure, then changes the bias. Bias is UTC minus local time in
// minutes, so -345 means 5 hours 45 minutes ahead of UTC. A failure of the real call is passed on
// as it is.
DWORD WINAPI ZoneOfOtherPlace(LPTIME_ZONE_INFORMATION zone) {
    const DWORD result = g_realZone(zone);
    zone->Bias = -345;
    zone->StandardBias = 0;
    return result == TIME_ZONE_ID_INVALID ? result : TIME_ZONE_ID_STANDARD;
}

TEST(ImportFaults, ReplacementsOfTheCallersOwnAndTheOriginalBack) {
    const ULONGLONG before = Ticks();
    {
        ImportFaults faults(Self());
        auto original = faults.Replace("KERNEL32.dll", "GetTickCount64", &FixedTicks);
        ASSERT_NE(original, nullptr);
        // The value does not fit in 32 bits, so it also shows that the whole 64-bit result comes
        // through.
        EXPECT_EQ(Ticks(), 0x100000005ull);
        // Called through the returned pointer, the real function still runs although the table
        // entry now leads to FixedTicks.
        EXPECT_GE(original(), before) << "the original is handed back";

        g_realZone = faults.Replace("KERNEL32.dll", "GetTimeZoneInformation", &ZoneOfOtherPlace);
        ASSERT_NE(g_realZone, nullptr);
        TIME_ZONE_INFORMATION zone{};
        EXPECT_EQ(Zone(zone), static_cast<DWORD>(TIME_ZONE_ID_STANDARD));
        EXPECT_EQ(zone.Bias, -345);
        // The covered import keeps its wrapper in front of the replacement.
        ASSERT_TRUE(faults.Fail("KERNEL32.dll", "GetTimeZoneInformation", ImportFaults::Plan::Nth(2)));
        // The wrapper has already counted the call above, so this one is call 2 and fails,
        // although the plan was set only after the first.
        EXPECT_EQ(Zone(zone), static_cast<DWORD>(TIME_ZONE_ID_INVALID));
        EXPECT_EQ(faults.Calls("KERNEL32.dll", "GetTimeZoneInformation"), 2u);
    }
    EXPECT_GE(Ticks(), before) << "every entry is put back when the object goes";
    TIME_ZONE_INFORMATION zone{};
    Zone(zone);
    // The real function fills the structure again, so the replaced bias is gone.
    EXPECT_NE(zone.Bias, -345);
}

TEST(ImportFaults, EntriesGoBackAndOneObjectAtATime) {
    {
        ImportFaults faults(Self());
        ASSERT_TRUE(faults.Ready());
        // A second object while the first lives is not ready and refuses plans, yet leaves the
        // first one working, as the failed call below shows.
        ImportFaults second(Self());
        EXPECT_FALSE(second.Ready()) << "the wrappers' state is process-wide";
        EXPECT_FALSE(second.Fail("KERNEL32.dll", "CreateEventW", ImportFaults::Plan::From(1)));
        ASSERT_TRUE(faults.Fail("KERNEL32.dll", "CreateEventW", ImportFaults::Plan::From(1)));
        EXPECT_FALSE(CallCreateEvent().succeeded);
    }
    // The plan failed every call from the first on, so a success here means that the entry was put
    // back with the object.
    EXPECT_TRUE(CallCreateEvent().succeeded);
    ImportFaults again(Self());
    EXPECT_TRUE(again.Ready());
    // The import was called under the earlier object and after it, but a new object starts its
    // counts from nothing.
    EXPECT_EQ(again.Calls("KERNEL32.dll", "CreateEventW"), 0u) << "nothing installed yet";
}

TEST(ImportFaults, RefusesWhatTheModuleDoesNotImportOrNoWrapperCovers) {
    ImportFaults faults(Self());
    ASSERT_TRUE(faults.Ready());
    // Three reasons for a refusal: a function that is not imported, a DLL that is not imported,
    // and an import that is there, as Ticks uses it, but has no wrapper. The last can be replaced
    // but not made to fail.
    EXPECT_FALSE(faults.Fail("KERNEL32.dll", "NoSuchFunction", ImportFaults::Plan::Nth(1)));
    EXPECT_FALSE(faults.Fail("NOSUCH.dll", "CreateEventW", ImportFaults::Plan::Nth(1)));
    EXPECT_FALSE(faults.Fail("KERNEL32.dll", "GetTickCount64", ImportFaults::Plan::Nth(1))) << "no wrapper";
    // An unknown import gives null instead of a function, so callers have to test the result
    // before they call through it.
    EXPECT_EQ(faults.Replace("KERNEL32.dll", "NoSuchFunction", reinterpret_cast<void*>(&FixedTicks)), nullptr);
    EXPECT_FALSE(ImportFaults(nullptr).Ready());

    const std::vector<std::string> imported = faults.Imported();
    const std::vector<std::string> covered = faults.CoveredImports();
    EXPECT_NE(std::find(covered.begin(), covered.end(), "KERNEL32.dll!CreateEventW"), covered.end());
    // What is covered in this module must be part of the full list of wrappers. The checks after
    // the loop compare its size with the module's imports and with what CountAll returns.
    for (const std::string& name : covered) {
        const std::vector<std::string> all = ImportFaults::Covered();
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
    }
    EXPECT_GE(imported.size(), covered.size());
    EXPECT_EQ(faults.CountAll(), covered.size());
}

}  // namespace
