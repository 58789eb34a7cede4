// The started marker of the plug-in's log and the time stamps of its lines, in processes whose
// time zone is not the test's: the real DLL in a child process started with its own TZ (the
// platform takes the zone from it), so that the zone's offset, daylight time and the line's
// local time all come from the platform as they would on a machine set to that zone.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/processlog/PluginLogRun.h"

using testing_support::ChildResult;
using testing_support::LineStamp;
using testing_support::PluginLogRun;
using testing_support::UtcNowMs;

namespace {

constexpr std::uint64_t kUnitsPerMinute = 60ull * 1000 * 10000;
constexpr char kVersion[] = " I: KIV2DNS::KIV2DNS: Version: ";

// Day of the year as a POSIX rule counts it with "Jn": 1 to 365, February 29 never counted.
int JulianDay(const SYSTEMTIME& date) {
    static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int day = kBefore[date.wMonth - 1] + date.wDay;
    return date.wMonth == 2 && date.wDay == 29 ? 59 : day;
}

// Daylight-time rules for a POSIX zone whose two changes lie at least 60 days from today: with
// `daylightNow` the daylight period holds today, otherwise it is exactly the rest of the year.
// Either way the result does not depend on the date the test runs.
std::wstring DaylightRules(bool daylightNow) {
    SYSTEMTIME today;
    GetSystemTime(&today);
    const int day = JulianDay(today);
    int start, end;  // daylight time from day `start` to day `end`, across the new year when start > end
    if (day >= 62 && day <= 303) {
        start = day - 60;
        end = day + 60;
    } else if (day < 62) {
        start = day + 180;
        end = day + 60;
    } else {
        start = day - 60;
        end = day - 180;
    }
    if (!daylightNow) std::swap(start, end);
    return L",J" + std::to_wstring(start) + L",J" + std::to_wstring(end);
}

struct Zone {
    const char* what;
    std::wstring tz;       // the child's TZ, in POSIX form, so that no zone database is needed
    int offset;            // minutes east of UTC at this moment
    const char* expected;  // the offset as the marker shows it
    // Steps that make the DLL's platform calls fail before it opens its log (tests/processlog/PluginLogChild.cpp).
    const wchar_t* faults = L"";
    bool sessionFails = false;  // the session id shows as its fallback
};

constexpr wchar_t kZoneFails[] = L"fail=KERNEL32.dll!GetTimeZoneInformation ";
constexpr wchar_t kSessionFails[] = L"fail=KERNEL32.dll!ProcessIdToSessionId ";
constexpr wchar_t kBothFail[] = L"fail=KERNEL32.dll!GetTimeZoneInformation fail=KERNEL32.dll!ProcessIdToSessionId ";

std::vector<Zone> Zones() {
    return {
        // Daylight time is the standard offset and the daylight bias: a marker that ignores the
        // daylight bias shows the winter offset all year.
        {"daylight time east of UTC", L"QST-1QDT" + DaylightRules(true), 120, "+2:00"},
        {"standard time of a zone that has daylight time", L"QST-1QDT" + DaylightRules(false), 60, "+1:00"},
        {"daylight time west of UTC", L"QST5QDT" + DaylightRules(true), -240, "-4:00"},
        {"standard time west of UTC", L"QST5QDT" + DaylightRules(false), -300, "-5:00"},
        // Minutes carry the sign of the offset; the width 2 of the hours includes the sign.
        {"three and a half hours west", L"QST3:30", -210, "-3:-30"},
        {"two and a half hours west in daylight time", L"QST3:30QDT" + DaylightRules(true), -150, "-2:-30"},
        {"five hours three quarters east", L"QST-5:45", 345, "+5:45"},
        // Hours truncate towards zero: half an hour west is no hour and minus thirty minutes.
        {"half an hour west", L"QST0:30", -30, "+0:-30"},
        {"UTC itself", L"UTC0", 0, "+0:00"},
        {"fourteen hours east", L"QST-14", 840, "+14:00"},
        {"twelve hours west", L"QST12", -720, "-12:00"},
        // A zone query that fails shows its fallback, whatever the zone; the lines keep the
        // platform's local time.
        {"a zone query that fails", L"QST3:30", -210, "+59:59", kZoneFails},
        {"a zone query that fails in daylight time", L"QST-1QDT" + DaylightRules(true), 120, "+59:59", kZoneFails},
        {"a session id that cannot be read", L"QST-5:45", 345, "+5:45", kSessionFails, true},
        {"neither can be had", L"QST5QDT" + DaylightRules(false), -300, "+59:59", kBothFail, true},
    };
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(PluginStartedMarker, ShowsTheZoneOfTheProcessAndLinesCarryItsLocalTime) {
    std::string why;
    if (testing_support::LoaderChild::Loader(&why).empty()) GTEST_SKIP() << why;
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session)) << GetLastError();
    for (const Zone& zone : Zones()) {
        SCOPED_TRACE(std::string(zone.what) + ", TZ=" + Narrow(zone.tz));
        PluginLogRun run;
        const std::uint64_t before = UtcNowMs();
        const ChildResult child = run.RunInZone(std::wstring(L"load ") + zone.faults + L"create destroy", zone.tz);
        const std::uint64_t after = UtcNowMs();
        ASSERT_EQ(child.exitCode, 0) << child.output;

        const std::vector<std::string> bodies = run.Bodies();
        ASSERT_EQ(bodies.size(), 4u) << ::testing::PrintToString(bodies);
        char marker[128];
        std::snprintf(marker, sizeof marker, " I: ***  LOGGING STARTED  *** (UTC%s, session: 0x%lx)", zone.expected,
                      zone.sessionFails ? 0xdeadbeeful : static_cast<unsigned long>(session));
        EXPECT_EQ(bodies[0], "");
        EXPECT_EQ(bodies[1], marker);
        EXPECT_THAT(bodies[2], ::testing::StartsWith(kVersion));
        EXPECT_EQ(bodies[3], " I: ***  LOGGING ENDED  ***");

        // Every stamped line shows the local time: UTC moved by the zone's offset, between the
        // moments before and after the child.
        const std::vector<std::string> lines = run.Lines();
        for (std::size_t index = 1; index < lines.size(); ++index) {
            std::uint64_t stamp = 0;
            ASSERT_TRUE(LineStamp(lines[index], stamp)) << lines[index];
            const std::uint64_t utc = stamp - static_cast<std::int64_t>(zone.offset) * kUnitsPerMinute;
            EXPECT_GE(utc, before) << lines[index];
            EXPECT_LE(utc, after) << lines[index];
        }
    }
}

}  // namespace
