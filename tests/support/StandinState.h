#pragma once
// The stand-ins' state folder for a test: the folder that KIV_STANDIN_STATE names, the files a
// test writes there to shape the stand-ins' answers, and the records the stand-ins write back.
// Only the files are read: this knows nothing of the stand-ins' code.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/TemporaryFolder.h"
#include "tests/support/Waiting.h"

namespace testing_support {

// A fresh state folder, named in KIV_STANDIN_STATE for this process and the children it starts
// while the object lives. At the end the previous value (or none) is current again and the folder
// is removed.
class StandinState {
public:
    static constexpr DWORD kDefaultWaitMs = kWaitBoundMs;

    explicit StandinState(const std::wstring& stem);
    ~StandinState();
    StandinState(const StandinState&) = delete;
    StandinState& operator=(const StandinState&) = delete;

    // False if the folder could not be made or named.
    bool Ready() const { return ready; }
    const std::wstring& Path() const { return folder.Path(); }
    // <folder>\<name>
    std::wstring File(const std::wstring& name) const { return folder.Path() + L"\\" + name; }

    // Written under another name and renamed, so that a stand-in's watcher never reads half a file.
    // False if any step fails.
    bool Write(const std::wstring& name, const std::string& content) const;
    bool WriteSettings(const nlohmann::json& settings) const;  // settings.json
    bool WriteControl(const nlohmann::json& control) const;    // control.json

    // settings.json and control.json as they are now; an empty object when missing or not JSON.
    nlohmann::json Settings() const;
    nlohmann::json Control() const;

    // The records of a .jsonl file of the folder, oldest first (see ReadJsonLines).
    std::vector<nlohmann::json> Records(const std::wstring& file) const;
    // Every configure-driver call the core stand-in saw, in call order (driver.jsonl).
    std::vector<nlohmann::json> DriverCalls() const;
    // The events of one kind ("subscribe", "context-close", ...), or all of them for an empty kind,
    // in the order they happened (events.jsonl).
    std::vector<nlohmann::json> Events(const std::string& kind = std::string()) const;

    // Waits until `file` holds at least `count` records, at most `timeoutMs`. The failure names
    // the file, how many records it held and how long was waited.
    ::testing::AssertionResult WaitForRecords(const std::wstring& file, std::size_t count,
                                              DWORD timeoutMs = kDefaultWaitMs) const;
    // Waits until at least `count` events of `kind` have happened; the failure says likewise.
    ::testing::AssertionResult WaitForEvents(const std::string& kind, std::size_t count = 1,
                                             DWORD timeoutMs = kDefaultWaitMs) const;

private:
    nlohmann::json ReadObject(const std::wstring& name) const;

    TemporaryFolder folder;
    std::wstring previous;
    bool hadPrevious = false;
    bool ready = false;
};

}  // namespace testing_support
