// A long run of the real plug-in, in this process, with the stand-ins: thousands of settings
// changes must leave the process's handles, memory and the platform's unreturned blocks flat.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>

#include "host/ProcessFootprint.h"
#include "platform/HosterPlugin.h"
#include "platform/KPApi.h"
#include "standins/probe/KpapiStandinProbe.h"
#include "tests/support/PluginProcess.h"

using namespace testing_support;

namespace {

constexpr int kChanges = 1500;
// The first measurement waits for 200 changes, so memory and handles taken on first use do not
// count as growth. The remaining 1300 changes are judged.
constexpr int kWarmUp = 200;

struct Footprint {
    std::uintptr_t nextHandle = 0;
    SIZE_T privateBytes = 0;
    LONG liveBlocks = 0;
};

Footprint Measure() {
    Footprint footprint;
    const ProcessFootprint process = MeasureProcessFootprint();
    footprint.nextHandle = process.nextHandle;
    footprint.privateBytes = process.committedPrivateBytes;
    KpapiStandinCounters counters{};
    // If the counters cannot be read, liveBlocks stays 0; the end of the test therefore reads them
    // again under an ASSERT.
    if (readKpapiStandinCounters(counters)) footprint.liveBlocks = counters.liveBlocks;
    return footprint;
}

template <typename Function>
Function Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TEST(PluginSoak, ThousandsOfChangesKeepHandlesMemoryAndBlocksFlat) {
    StandinState state(L"qv-plugin");
    // Set before the plug-in is loaded, so the domains are already there when it starts.
    ASSERT_EQ(Kpapictl(L"set-json kp.prop.kiv.isolation.domains "
                       L"\"[\\\"corp.example\\\",\\\"intranet.local\\\",\\\"mail.example.org\\\"]\""),
              0);

    HMODULE module = LoadLibraryW((BinDirectory() + L"\\kiv2_dns32.dll").c_str());
    ASSERT_NE(module, nullptr);
    auto create = Export<HosterCreateContextEntry>(module, kHosterCreateContextExport);
    HosterPluginContext plugin{};
    create(&plugin, sizeof plugin);
    // The host table is all null here, without text calls, and initialize must still succeed.
    HosterInterface host{};
    ASSERT_EQ(plugin.initialize(plugin.object, &host), 0);

    // The plug-in has bound the stand-in settings platform; this process drives it directly.
    HMODULE platform = GetModuleHandleW(L"kpapi32.dll");
    // GetModuleHandleW takes no reference, so the handle and the two functions below are good only
    // while something else keeps the DLL loaded.
    ASSERT_NE(platform, nullptr);
    auto setInt = Export<decltype(&QVKP_SetSettingInt)>(platform, "QVKP_SetSettingInt");
    auto getInt = Export<decltype(&QVKP_GetSettingInt)>(platform, "QVKP_GetSettingInt");
    ASSERT_TRUE(setInt && getInt);

    std::future<std::int32_t> run = std::async(std::launch::async, [&] { return plugin.run(plugin.object, 0); });
    // Waits for the driver call made at the start, before any change. It is the extra 1 in the
    // final count of driver calls.
    ASSERT_TRUE(state.WaitForRecords(L"driver.jsonl", 1));

    Footprint warm{};
    for (int change = 1; change <= kChanges; ++change) {
        // Odd changes switch the setting on and even ones off, so from the second on each differs
        // from the one before.
        const std::int32_t flag = change % 2;
        ASSERT_EQ(setInt("kp.prop.kiv.isolation.en", flag), 0);
        // The status follows once the driver has taken the new configuration.
        std::int32_t status = -1;
        // Waiting here keeps the changes one at a time, which the exact count of driver calls at
        // the end relies on.
        WaitUntil(
            [&] {
                // Reset for every poll, so a read that fails cannot leave an older value to be
                // taken as the answer.
                status = -1;
                getInt("kp.current_user.prop.kiv2.dns.isolation.en", &status);
                return status == flag;
            },
            kWaitBoundMs, 1);
        ASSERT_EQ(status, flag) << "change " << change << " did not reach the driver";
        if (change == kWarmUp) warm = Measure();
    }
    // Measured before stop, so both footprints show the plug-in while it is running.
    Footprint end = Measure();

    EXPECT_NE(plugin.stop(plugin.object), 0);
    EXPECT_EQ(run.get(), 0);
    plugin.destroy(plugin.object);

    std::printf("after %d changes: next handle %#lx -> %#lx, committed private memory %lu -> %lu KiB, "
                "unreturned blocks %ld -> %ld\n",
                kChanges - kWarmUp, static_cast<unsigned long>(warm.nextHandle),
                static_cast<unsigned long>(end.nextHandle), static_cast<unsigned long>(warm.privateBytes / 1024),
                static_cast<unsigned long>(end.privateBytes / 1024), warm.liveBlocks, end.liveBlocks);
    // Handle values go up in steps of 4, so this allows about 16 more handles. One handle lost per
    // change would add about 5200.
    EXPECT_LE(end.nextHandle, warm.nextHandle + 16 * 4) << "handles grow with the number of changes";
    // Spread over 1300 changes, 4 MiB is about 3200 bytes each, so only steady growth above that
    // fails.
    EXPECT_LE(end.privateBytes, warm.privateBytes + 4 * 1024 * 1024) << "memory grows with the number of changes";
    KpapiStandinCounters counters{};
    ASSERT_TRUE(readKpapiStandinCounters(counters));
    // After destroy the count must be exactly 0, not just level with the warm-up.
    EXPECT_EQ(counters.liveBlocks, 0) << "platform blocks not given back";
    EXPECT_EQ(counters.badFrees, 0);
    EXPECT_EQ(state.DriverCalls().size(), static_cast<std::size_t>(kChanges + 1));
}

}  // namespace
