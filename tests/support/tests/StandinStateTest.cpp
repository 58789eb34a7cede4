// The stand-ins' state folder of a test: named while it lives, its files and records read back.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/StandinState.h"

using nlohmann::json;
using testing_support::StandinState;

namespace {

std::wstring StateVariable() {
    wchar_t value[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableW(L"KIV_STANDIN_STATE", value, MAX_PATH + 1);
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed, terminator included. A value of 260 characters is thus returned, one of 261 gives
    // 262 and becomes an empty string. An unset variable gives 0 and so an empty string too.
    return std::wstring(value, length <= MAX_PATH ? length : 0);
}

TEST(StandinState, NamesTheFolderForItsLifetimeAndRestoresThePreviousOne) {
    // The variable may already be set when the test starts, so the end is compared with this and
    // not with an empty string.
    const std::wstring before = StateVariable();
    std::wstring outer;
    {
        StandinState state(L"qv-state-outer");
        ASSERT_TRUE(state.Ready());
        outer = state.Path();
        EXPECT_EQ(StateVariable(), outer);
        {
            StandinState inner(L"qv-state-inner");
            ASSERT_TRUE(inner.Ready());
            EXPECT_EQ(StateVariable(), inner.Path());
        }
        // The inner object must put back the outer folder, not clear the variable.
        EXPECT_EQ(StateVariable(), outer);
    }
    EXPECT_EQ(StateVariable(), before);
    EXPECT_EQ(GetFileAttributesW(outer.c_str()), INVALID_FILE_ATTRIBUTES) << "the folder goes at the end";
}

TEST(StandinState, ReadsSettingsControlDriverAndEventRecords) {
    StandinState state(L"qv-state");
    ASSERT_TRUE(state.Ready());
    EXPECT_EQ(state.Settings(), json::object()) << "missing";
    EXPECT_EQ(state.Control(), json::object()) << "missing";
    ASSERT_TRUE(state.WriteSettings({{"n", 1}}));
    // The nested braces build objects: {"kpapi":{"status":{"GetSettingInt":5}}}.
    ASSERT_TRUE(state.WriteControl({{"kpapi", {{"status", {{"GetSettingInt", 5}}}}}}));
    EXPECT_EQ(state.Settings(), (json{{"n", 1}}));
    EXPECT_EQ(state.Control(), (json{{"kpapi", {{"status", {{"GetSettingInt", 5}}}}}}));
    // A cut-off array stands for a damaged file. The answer falls back to an empty object and not
    // to the {"n":1} read before, so the file is read afresh.
    ASSERT_TRUE(state.Write(L"settings.json", "[1,"));
    EXPECT_EQ(state.Settings(), json::object()) << "not JSON";

    ASSERT_TRUE(state.Write(L"driver.jsonl", "{\"code\":20101}\n"));
    EXPECT_EQ(state.DriverCalls(), (std::vector<json>{json{{"code", 20101}}}));
    // The third line, 7, is valid JSON but no object. Asking for kind "a" must pass over it and
    // keep the other two in file order, while asking without a kind counts it, which makes four.
    ASSERT_TRUE(
        state.Write(L"events.jsonl", "{\"event\":\"a\",\"n\":1}\n{\"event\":\"b\"}\n7\n{\"event\":\"a\",\"n\":2}\n"));
    EXPECT_EQ(state.Events("a"), (std::vector<json>{json{{"event", "a"}, {"n", 1}}, json{{"event", "a"}, {"n", 2}}}));
    EXPECT_EQ(state.Events().size(), 4u) << "every record for an empty kind";
}

TEST(StandinState, AWaitThatRunsOutSaysWhatItFound) {
    StandinState state(L"qv-state");
    ASSERT_TRUE(state.Ready());
    ASSERT_TRUE(state.Write(L"driver.jsonl", "{}\n"));
    // With a wait of 0 ms the file is still looked at once, so a record already there is enough.
    EXPECT_TRUE(state.WaitForRecords(L"driver.jsonl", 1, 0));
    const ::testing::AssertionResult records = state.WaitForRecords(L"driver.jsonl", 3, 0);
    EXPECT_FALSE(records);
    EXPECT_STREQ(records.message(), "driver.jsonl holds 1 of the 3 records waited for after 0 ms");
    // This test writes no events.jsonl, so the missing file counts as 0 events and the wait ends
    // with a message, not an error of its own.
    const ::testing::AssertionResult events = state.WaitForEvents("subscribe", 1, 0);
    EXPECT_FALSE(events);
    EXPECT_STREQ(events.message(), "events.jsonl holds 0 of the 1 \"subscribe\" events waited for after 0 ms");
}

}  // namespace
