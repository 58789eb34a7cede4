#include "dns/tests/StandinFixture.h"

#include <thread>

#include "standins/probe/KpapiStandinProbe.h"
#include "tests/CapturedProcessLog.h"

namespace dns_tests {
namespace {

void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

// Written aside and renamed into place, so that a reader sees nothing or the whole file. The
// temporary name must not begin like a file the platform picks up ("notify-...").
bool writeFile(const std::wstring& path, const std::string& content) {
    const std::size_t slash = path.find_last_of(L'\\');
    const std::wstring temporary = path.substr(0, slash + 1) + L"tmp-" + path.substr(slash + 1);
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = content.empty() ||
                    (WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                     written == content.size());
    CloseHandle(file);
    return ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string readFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string content;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) content.append(buffer, read);
    CloseHandle(file);
    return content;
}

KpapiStandinCounters counters() {
    KpapiStandinCounters now{};
    readKpapiStandinCounters(now);
    return now;
}

}  // namespace

void StandinFixture::SetUp() {
    static unsigned counter = 0;
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    state = std::wstring(temp) + L"dns-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++);
    removeTree(state);
    ASSERT_TRUE(CreateDirectoryW(state.c_str(), nullptr));
    ASSERT_TRUE(SetEnvironmentVariableW(L"KIV_STANDIN_STATE", state.c_str()));
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(stopEvent, nullptr);
    deliveredAtStart = counters().callbacksDelivered;
    testing_support::ClearProcessLog();
}

void StandinFixture::TearDown() {
    if (stopEvent) CloseHandle(stopEvent);
    SetEnvironmentVariableW(L"KIV_STANDIN_STATE", nullptr);
    removeTree(state);
}

void StandinFixture::writeSettings(const nlohmann::json& settings) const {
    ASSERT_TRUE(writeFile(state + L"\\settings.json", settings.dump()));
}

void StandinFixture::writeControl(const nlohmann::json& control) const {
    ASSERT_TRUE(writeFile(state + L"\\control.json", control.dump()));
}

std::vector<nlohmann::json> StandinFixture::jsonLines(const wchar_t* name) const {
    std::vector<nlohmann::json> lines;
    const std::string text = readFile(state + L"\\" + name);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(nlohmann::json::parse(text.substr(start, end - start), nullptr, false));
        start = end + 1;
    }
    return lines;
}

std::vector<IsolationState> StandinFixture::driverStates() const {
    std::vector<IsolationState> states;
    for (const nlohmann::json& call : driverCalls()) {
        IsolationState state;
        state.isolation = call.value("flag", 99) == 1;
        if (!call.value("valid", false) || call.value("flag", 99) > 1) state.domains = {"<invalid blob>"};
        else state.domains = call.value("domains", std::vector<std::string>());
        states.push_back(state);
    }
    return states;
}

std::vector<nlohmann::json> StandinFixture::events(const std::string& kind) const {
    std::vector<nlohmann::json> matching;
    for (nlohmann::json& line : jsonLines(L"events.jsonl"))
        if (kind.empty() || line.value("event", std::string()) == kind) matching.push_back(std::move(line));
    return matching;
}

std::vector<std::int32_t> StandinFixture::statusWrites() const {
    std::vector<std::int32_t> values;
    for (const nlohmann::json& set : events("set")) {
        EXPECT_EQ(set.value("name", std::string()), "kp.current_user.prop.kiv2.dns.isolation.en");
        values.push_back(set.value("value", -99));
    }
    return values;
}

void StandinFixture::dropNotification(const std::string& text) {
    wchar_t name[32];
    _snwprintf(name, 32, L"notify-%08u.txt", dropped++);
    name[31] = L'\0';
    ASSERT_TRUE(writeFile(state + L"\\" + name, text)) << text;
    expectCallback();
}

void StandinFixture::notify(const std::string& text) {
    dropNotification(text);
    ASSERT_TRUE(waitForCallbacks()) << "not delivered: " << text;
}

bool StandinFixture::waitForCallbacks(std::chrono::milliseconds timeout) const {
    return waitFor([this] { return deliveredCallbacks() >= static_cast<long>(expectedCallbacks); }, timeout);
}

long StandinFixture::deliveredCallbacks() const { return counters().callbacksDelivered - deliveredAtStart; }

long StandinFixture::maxCallbacksInFlight() const { return counters().maxCallbacksInFlight; }

std::vector<std::string> StandinFixture::logLines(const std::string& tagPrefix) {
    std::vector<std::string> lines;
    for (const std::string& line : testing_support::ProcessLogMessages()) {
        // "<mark>: <tag>: <message>", the mark being two characters.
        if (line.size() >= 4 && line.compare(4, tagPrefix.size(), tagPrefix) == 0) lines.push_back(line);
    }
    return lines;
}

bool StandinFixture::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace dns_tests
