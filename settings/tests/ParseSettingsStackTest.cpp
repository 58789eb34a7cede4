// The platform may run its callbacks on threads with small stacks. Whatever a notification
// holds, parsing it, keeping the value, serialising it (the handler logs lists) and destroying it
// stay shallow. Windows only: the thread is made with a reserved stack of 128 KiB.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/KPAPIClient.h"
#include "settings/tests/NestedJson.h"

using lm::KPAPIClient;
using lm::SettingsMap;
using settings_tests::nestedArrays;
using settings_tests::nestedObjects;

namespace {

DWORD WINAPI parseOnSmallStack(void* parameter) {
    auto* texts = static_cast<std::vector<std::string>*>(parameter);
    for (const std::string& text : *texts) {
        SettingsMap settings = KPAPIClient::parseSettings(text.c_str());
        for (const auto& entry : settings) (void)entry.second.dump();
        SettingsMap copy = settings;
    }
    return 0;
}

TEST(ParseSettingsStack, DeepNotificationsDoNotExhaustASmallThreadStack) {
    std::vector<std::string> texts = {nestedArrays(100000), nestedObjects(100000), nestedObjects(100000, "[]"),
                                      "{\"list\":" + nestedArrays(127) + "}", nestedObjects(128, nestedArrays(0))};
    HANDLE thread =
        CreateThread(nullptr, 128 * 1024, &parseOnSmallStack, &texts, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(code, 0u);
}

}  // namespace
