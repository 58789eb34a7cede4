// The zone in the started marker for answers of the zone query that the platform here never gives
// (Wine reports every daylight time as one hour ahead and no standard bias), in both forms of the
// marker: local line stamps (flags 0) and UTC line stamps (flag 0x10, the offset shown as
// "local:"). This program's zone query answers from the table (ImportFaults replaces its entry).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "logging/LogLevels.h"
#include "logging/tests/LogTestSupport.h"
#include "tests/support/ImportFaults.h"

using namespace QvZrbLogging;
using logging_tests::ClockedLogger;
using logging_tests::LineBodies;
using logging_tests::PrivateHives;
using logging_tests::ReadWholeFile;
using logging_tests::TempFolder;
using testing_support::ImportFaults;

namespace {

struct ZoneAnswer {
    const char* what;
    DWORD result;  // what the query returns; TIME_ZONE_ID_INVALID: the query fails
    LONG bias, standardBias, daylightBias;
    const char* expected;  // the offset as the marker shows it
};

const ZoneAnswer kAnswers[] = {
    // Daylight time of a zone whose daylight saving is half an hour: an hour assumed is wrong.
    {"half an hour of daylight saving", TIME_ZONE_ID_DAYLIGHT, -630, 0, -30, "+11:00"},
    // A standard bias of its own counts in standard time, and only there.
    {"a standard bias in standard time", TIME_ZONE_ID_STANDARD, 300, -60, -60, "-4:00"},
    {"a standard bias in daylight time", TIME_ZONE_ID_DAYLIGHT, 300, -60, -30, "-4:-30"},
    // No daylight rules at all: the standard bias applies.
    {"a zone without daylight time", TIME_ZONE_ID_UNKNOWN, -345, 0, 0, "+5:45"},
    {"a failing query", TIME_ZONE_ID_INVALID, 0, 0, 0, "+59:59"},
};

const ZoneAnswer* g_answer = nullptr;

DWORD WINAPI AnswerZone(LPTIME_ZONE_INFORMATION zone) {
    *zone = TIME_ZONE_INFORMATION{};
    zone->Bias = g_answer->bias;
    zone->StandardBias = g_answer->standardBias;
    zone->DaylightBias = g_answer->daylightBias;
    return g_answer->result;
}

TEST(StartedMarkerZone, EveryAnswerOfTheZoneQueryInBothForms) {
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    ImportFaults faults(GetModuleHandleW(nullptr));
    ASSERT_TRUE(faults.Ready());
    ASSERT_TRUE(faults.Replace("KERNEL32.dll", "GetTimeZoneInformation", &AnswerZone) != nullptr);
    for (const ZoneAnswer& answer : kAnswers) {
        for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(LogFlagUtc)}) {
            SCOPED_TRACE(std::string(answer.what) + (flags ? ", UTC stamps" : ", local stamps"));
            g_answer = &answer;
            // A failing query is the wrapper's own failure, not an answer of the table.
            const DWORD calls = faults.Calls("KERNEL32.dll", "GetTimeZoneInformation");
            ASSERT_TRUE(faults.Fail("KERNEL32.dll", "GetTimeZoneInformation",
                                    answer.result == TIME_ZONE_ID_INVALID ? ImportFaults::Plan::From(calls + 1)
                                                                          : ImportFaults::Plan::Never()));
            PrivateHives hives;
            TempFolder root;
            hives.SetMachineRoot(root.Path());
            {
                ClockedLogger logger;
                logger.OpenW(nullptr, L"KIV", L"dns", LogLevelInfo, flags);
                logger.Close();
            }
            char marker[128];
            if (flags & LogFlagUtc) {
                std::snprintf(marker, sizeof marker,
                              " I: ***  LOGGING STARTED  *** (UTC+00:00, local:%s, session: 0x%lx)", answer.expected,
                              static_cast<unsigned long>(session));
            } else {
                std::snprintf(marker, sizeof marker, " I: ***  LOGGING STARTED  *** (UTC%s, session: 0x%lx)",
                              answer.expected, static_cast<unsigned long>(session));
            }
            const std::vector<std::string> bodies =
                LineBodies(ReadWholeFile(root.Path() + L"\\Quorvex\\Log\\KIV\\dns.log"));
            ASSERT_EQ(bodies.size(), 3u) << ::testing::PrintToString(bodies);
            EXPECT_EQ(bodies[1], marker);
        }
    }
    faults.ClearPlans();
}

}  // namespace
