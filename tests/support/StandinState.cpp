#include "tests/support/StandinState.h"
#include "base/Text.h"

#include <functional>

#include "tests/support/JsonLines.h"
#include "tests/support/TestFiles.h"

namespace testing_support {
namespace {

constexpr wchar_t kStateVariable[] = L"KIV_STANDIN_STATE";

// Waits until `count` reaches `wanted` or `timeoutMs` has passed; the last count.
std::size_t WaitForCount(const std::function<std::size_t()>& count, std::size_t wanted, DWORD timeoutMs) {
    std::size_t now = 0;
    WaitUntil(
        [&] {
            // The count is kept outside the condition, so that after a timeout the failure message
            // can give the number last seen without another read.
            now = count();
            return now >= wanted;
        },
        timeoutMs);
    return now;
}

}  // namespace

StandinState::StandinState(const std::wstring& stem) : folder(stem) {
    wchar_t current[MAX_PATH + 1];
    const DWORD length = GetEnvironmentVariableW(kStateVariable, current, MAX_PATH + 1);
    // On success the length leaves out the terminator, so MAX_PATH units just fit the buffer. A
    // larger result is the size needed, and the buffer then holds no value to take over.
    if (length > 0 && length <= MAX_PATH) {
        previous.assign(current, length);
        hadPrevious = true;
    }
    // The variable is changed only if the folder was made.
    ready = folder.Created() && SetEnvironmentVariableW(kStateVariable, folder.Path().c_str());
}

// The variable is restored before the folder goes, so that nothing started later looks for it.
StandinState::~StandinState() { SetEnvironmentVariableW(kStateVariable, hadPrevious ? previous.c_str() : nullptr); }

bool StandinState::Write(const std::wstring& name, const std::string& content) const {
    return WriteFileAtomically(File(name), content);
}

bool StandinState::WriteSettings(const nlohmann::json& settings) const {
    return Write(L"settings.json", settings.dump());
}

bool StandinState::WriteControl(const nlohmann::json& control) const { return Write(L"control.json", control.dump()); }

nlohmann::json StandinState::ReadObject(const std::wstring& name) const {
    // With exceptions turned off, a parse error gives a discarded value. That is not an object,
    // and neither is an array, so both end as an empty object below.
    nlohmann::json value = nlohmann::json::parse(ReadWholeFile(File(name)), nullptr, false);
    return value.is_object() ? value : nlohmann::json::object();
}

nlohmann::json StandinState::Settings() const { return ReadObject(L"settings.json"); }

nlohmann::json StandinState::Control() const { return ReadObject(L"control.json"); }

std::vector<nlohmann::json> StandinState::Records(const std::wstring& file) const { return ReadJsonLines(File(file)); }

std::vector<nlohmann::json> StandinState::DriverCalls() const { return Records(L"driver.jsonl"); }

std::vector<nlohmann::json> StandinState::Events(const std::string& kind) const {
    std::vector<nlohmann::json> matching;
    for (nlohmann::json& event : Records(L"events.jsonl")) {
        // The object check comes first because value() throws on any other JSON type. An empty
        // kind skips both tests and takes every record.
        if (kind.empty() || (event.is_object() && event.value("event", std::string()) == kind)) {
            matching.push_back(std::move(event));
        }
    }
    return matching;
}

::testing::AssertionResult StandinState::WaitForRecords(const std::wstring& file, std::size_t count,
                                                        DWORD timeoutMs) const {
    // Each poll reads the file again from the start, so records added meanwhile are counted.
    const std::size_t held = WaitForCount([&] { return Records(file).size(); }, count, timeoutMs);
    if (held >= count) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << qv::base::Utf16ToUtf8(file) << " holds " << held << " of the " << count
                                         << " records waited for after " << timeoutMs << " ms";
}

::testing::AssertionResult StandinState::WaitForEvents(const std::string& kind, std::size_t count,
                                                       DWORD timeoutMs) const {
    // Only events of the wanted kind count: with two "subscribe" and one "context-close" in the
    // file, waiting for two "context-close" goes on.
    const std::size_t held = WaitForCount([&] { return Events(kind).size(); }, count, timeoutMs);
    if (held >= count) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "events.jsonl holds " << held << " of the " << count << " \"" << kind
                                         << "\" events waited for after " << timeoutMs << " ms";
}

}  // namespace testing_support
