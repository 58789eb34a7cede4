// The plug-in DLL as a host sees it: the export, the context table and the lifecycle rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "platform/HosterPlugin.h"
#include "tests/support/ImportFaults.h"
#include "tests/support/PluginProcess.h"

namespace {

using testing_support::BinDirectory;

// The host's side of the text exchange. GetText notes the pointer it hands out and FreeText the
// one it gets back, so a test can check that they are the same.
struct HostText {
    std::wstring text = L"host text";
    const wchar_t* handedOut = nullptr;
    const wchar_t* givenBack = nullptr;
    int gets = 0;
};
// FreeText gets no context argument, so it reaches the current test's record through this pointer.
// MakeHost sets it again for each fixture object.
HostText* g_hostText = nullptr;

const wchar_t* __stdcall GetText(void* context) {
    auto* host = static_cast<HostText*>(context);
    ++host->gets;
    host->handedOut = host->text.c_str();
    return host->handedOut;
}
void __stdcall FreeText(const wchar_t* text) { g_hostText->givenBack = text; }

// The returned table points to the caller's HostText, which must outlive it.
HosterInterface MakeHost(HostText& text) {
    g_hostText = &text;
    HosterInterface host{};
    host.hostContext = &text;
    host.getText = GetText;
    host.freeText = FreeText;
    return host;
}

class PluginDll : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        state = new testing_support::StandinState(L"qv-plugin");  // the plug-in runs with the stand-ins
        module = LoadLibraryW((BinDirectory() + L"\\kiv2_dns32.dll").c_str());
        ASSERT_NE(module, nullptr) << GetLastError();
        create = reinterpret_cast<HosterCreateContextEntry>(
            reinterpret_cast<void*>(GetProcAddress(module, kHosterCreateContextExport)));
        ASSERT_NE(create, nullptr);
    }

    HosterPluginContext NewPlugin() {
        // ASSERT macros need a function that returns void, so a failed create is only reported
        // here and the test goes on.
        HosterPluginContext table{};
        EXPECT_EQ(create(&table, sizeof table), &table);
        return table;
    }

    static void TearDownTestSuite() { delete state; }

    // The host that the test's plug-ins are initialized with, and what its text calls saw.
    HostText text;
    // Declared after text, because members are constructed in the order of their declaration and
    // MakeHost takes text by reference.
    HosterInterface host = MakeHost(text);

    static testing_support::StandinState* state;
    static HMODULE module;
    static HosterCreateContextEntry create;
};
testing_support::StandinState* PluginDll::state = nullptr;
HMODULE PluginDll::module = nullptr;
HosterCreateContextEntry PluginDll::create = nullptr;

// Tests compare this count before and after a create, since earlier tests in the same process may
// have logged lines of their own.
std::size_t VersionLines() {
    std::size_t count = 0;
    for (const std::string& line : testing_support::PluginLogLines(GetCurrentProcessId(), false)) {
        if (line.find(" I: KIV2DNS::KIV2DNS: Version: 02.02.28.352 (") == 0) ++count;
    }
    return count;
}

TEST_F(PluginDll, EveryCallCreatesAnObjectAndLogsTheVersion) {
    std::size_t before = VersionLines();
    unsigned char untouched = 0xCC;
    // With length 0 no part of the table is copied, so the test never learns the address of this
    // object and has only the next one to destroy.
    EXPECT_EQ(create(&untouched, 0), &untouched);
    EXPECT_EQ(untouched, 0xCC);
    EXPECT_EQ(VersionLines(), before + 1) << "length 0 still creates the object and logs the version";
    HosterPluginContext plugin = NewPlugin();
    EXPECT_EQ(VersionLines(), before + 2);
    plugin.destroy(plugin.object);
}

TEST_F(PluginDll, TableIsCutToTheGivenLength) {
    HosterPluginContext full = NewPlugin();
    ASSERT_NE(full.object, nullptr);
    // The table is six words of 4 bytes, 24 in all. The lengths ask for nothing, for a cut inside
    // the third word, for the exact size and for more than there is.
    for (std::uint32_t length : {0u, 10u, 24u, 40u}) {
        std::array<unsigned char, 40> destination;
        destination.fill(0xCC);
        EXPECT_EQ(create(destination.data(), length), destination.data());
        // The expected copy is the smaller of the length and 24, so the four lengths give 0, 10,
        // 24 and 24.
        std::size_t copied = length < 24 ? length : 24;
        HosterPluginContext written{};
        // Copying into a zeroed table gives typed, aligned access to the bytes, and words that
        // were cut off stay null.
        std::memcpy(&written, destination.data(), copied);
        // The first 8 bytes hold object and initialize, so lengths 10, 24 and 40 are checked here.
        // The function words must match the first table's, while the object must differ.
        if (copied >= 8) {
            EXPECT_NE(written.object, full.object) << "every call creates a further object";
            EXPECT_EQ(written.initialize, full.initialize);
        }
        if (copied == 24) {
            EXPECT_EQ(written.run, full.run);
            EXPECT_EQ(written.stop, full.stop);
            EXPECT_EQ(written.auxiliary, full.auxiliary);
            EXPECT_EQ(written.destroy, full.destroy);
        }
        if (length == 10) {
            // The run word starts at offset 8, so a length of 10 carries just its first two bytes.
            EXPECT_EQ(std::memcmp(destination.data() + 8, &full.run, 2), 0) << "two bytes of the run word";
        }
        // Everything past the copy must keep its filling: bytes 10 to 39 for length 10, and bytes
        // 24 to 39 for length 40.
        for (std::size_t i = copied; i < destination.size(); ++i) {
            ASSERT_EQ(destination[i], 0xCC) << "length " << length << " wrote byte " << i;
        }
        if (copied == 24) written.destroy(written.object);
    }
    full.destroy(full.object);
}

TEST_F(PluginDll, InitializeTakesTheHostTextAndGivesItBack) {
    HosterPluginContext plugin = NewPlugin();
    EXPECT_EQ(plugin.initialize(plugin.object, &host), 0);
    EXPECT_EQ(text.gets, 1);
    // This compares addresses, not characters: the host must have the very pointer it lent back by
    // the time initialize returns.
    EXPECT_EQ(text.givenBack, text.handedOut);
    plugin.destroy(plugin.object);
}

// Runs the plug-in on a thread of its own, as a host does.
std::future<std::int32_t> StartRun(const HosterPluginContext& plugin) {
    // The table is captured by value, but the object behind it must live until run returns. A
    // future from std::async waits for its thread when destroyed, so a run that is never stopped
    // would keep the test from ending.
    return std::async(std::launch::async, [plugin] { return plugin.run(plugin.object, 0); });
}

TEST_F(PluginDll, StopBeforeInitializeIsForgottenAndRunBlocksUntilStop) {
    HosterPluginContext plugin = NewPlugin();
    // The call reports success even though it has no lasting effect; the blocked run below proves
    // that it was forgotten.
    EXPECT_NE(plugin.stop(plugin.object), 0);
    ASSERT_EQ(plugin.initialize(plugin.object, &host), 0);
    plugin.auxiliary(plugin.object, 0);

    std::future<std::int32_t> run = StartRun(plugin);
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "run must block";
    EXPECT_NE(plugin.stop(plugin.object), 0);
    ASSERT_EQ(run.wait_for(std::chrono::milliseconds(testing_support::kWaitBoundMs)), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
    plugin.destroy(plugin.object);
}

TEST_F(PluginDll, StopBetweenInitializeAndRunMakesRunReturnAtOnce) {
    HosterPluginContext plugin = NewPlugin();
    ASSERT_EQ(plugin.initialize(plugin.object, &host), 0);
    // A stop after initialize is remembered, unlike one before it, so the run started later must
    // end without another stop.
    EXPECT_NE(plugin.stop(plugin.object), 0);
    EXPECT_NE(plugin.stop(plugin.object), 0) << "a second stop also succeeds";
    std::future<std::int32_t> run = StartRun(plugin);
    ASSERT_EQ(run.wait_for(std::chrono::milliseconds(testing_support::kWaitBoundMs)), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
    plugin.destroy(plugin.object);
}

TEST_F(PluginDll, DestroyOfNullIsIgnored) {
    HosterPluginContext plugin = NewPlugin();
    // A live object exists beside the null call, so destroying it afterwards shows that the null
    // call did it no harm.
    plugin.destroy(nullptr);
    plugin.destroy(plugin.object);
}

// One allocation of the plug-in fails where its own code has no handler for it: the entry answers
// with its failure value, and what the host lent it goes back.
TEST_F(PluginDll, AnEntryWhoseAllocationFailsAnswersWithItsFailureValue) {
    testing_support::ImportFaults faults(module);
    ASSERT_TRUE(faults.Ready());
    // An ASSERT inside a lambda leaves only the lambda, not the test.
    const auto failNextAllocation = [&] {
        ASSERT_TRUE(faults.Fail("msvcrt.dll", "malloc", testing_support::ImportFaults::Plan::Nth(1)));
    };

    std::array<unsigned char, 24> destination;
    destination.fill(0xCC);
    failNextAllocation();  // the plug-in object itself
    EXPECT_EQ(create(destination.data(), 24), nullptr);
    faults.ClearPlans();
    // Shows that the planned failure really happened, so the null answer above has no other cause.
    // The count runs on, which is why 2 is expected after the second failure.
    EXPECT_EQ(faults.FailureCount(), 1u);
    for (unsigned char byte : destination) ASSERT_EQ(byte, 0xCC) << "the destination was written";

    HosterPluginContext plugin = NewPlugin();
    faults.Count("msvcrt.dll", "malloc");
    // Nth takes a call's number in the running count, so the next call is before + 1: after 5
    // counted calls the plan names the 6th.
    const unsigned long before = faults.Calls("msvcrt.dll", "malloc");
    faults.Fail("msvcrt.dll", "malloc", testing_support::ImportFaults::Plan::Nth(before + 1));  // the host text's copy
    EXPECT_EQ(plugin.initialize(plugin.object, &host), 1);
    faults.ClearPlans();
    EXPECT_EQ(faults.FailureCount(), 2u);
    EXPECT_EQ(text.gets, 1);
    EXPECT_EQ(text.givenBack, text.handedOut) << "the host text was not given back";
    // The same object is used again, so a failed initialize must leave it fit for another try.
    EXPECT_EQ(plugin.initialize(plugin.object, &host), 0) << "with memory back";
    plugin.destroy(plugin.object);
}

TEST_F(PluginDll, CarriesItsVersionResource) {
    std::wstring path = BinDirectory() + L"\\kiv2_dns32.dll";
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, &data[0]));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // A lone backslash asks for the fixed block of the version resource. The pointer returned
    // leads into data, which must stay alive while info is read.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    // Each DWORD packs two 16-bit parts, the higher one first, so 2.2 is 0x00020002 and 28.352 is
    // 0x001C0160. Together they match the version in the log line.
    EXPECT_EQ(info->dwFileVersionMS, (2u << 16) | 2u);
    EXPECT_EQ(info->dwFileVersionLS, (28u << 16) | 352u);
}

}  // namespace
