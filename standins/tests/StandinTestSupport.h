#pragma once
// Fixture and helpers of the stand-ins' tests: a fresh state directory per test case, the
// files the stand-ins write, and running kpapictl.exe.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/KIV2Api.h"
#include "tests/support/StandinState.h"
#include "tests/support/Waiting.h"

namespace standin_test {

// KIV_STANDIN_STATE points at a new empty directory for the duration of each test case.
class StateDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::wstring& state() const { return stateFolder->Path(); }
    std::wstring file(const wchar_t* name) const { return stateFolder->File(name); }
    std::string readText(const wchar_t* name) const;
    void writeControl(const nlohmann::json& control) const;
    // Every record of a .jsonl file of the state directory.
    std::vector<nlohmann::json> readLines(const wchar_t* name) const { return stateFolder->Records(name); }
    std::vector<nlohmann::json> events(const std::string& kind) const { return stateFolder->Events(kind); }

private:
    std::unique_ptr<testing_support::StandinState> stateFolder;
};

struct CtlResult {
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// Runs bin/standins/kpapictl.exe (beside the loaded kpapi32.dll) with the process environment.
CtlResult runCtl(const std::vector<std::string>& args);

// Polls `condition` until it holds or `timeout` passes (testing_support::WaitUntil).
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(testing_support::kWaitBoundMs));

// The folder of the loaded kpapi32.dll (loaded here if it is not yet).
std::wstring standinDirectory();

}  // namespace standin_test
