// The KIV core stand-in: which registrations it takes, the messages it sends a registered
// plug-in and the answers it records, and what it records of every driver configuration.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "base/UniqueAny.h"
#include "platform/KIV2Api.h"
#include "platform/KPApi.h"
#include "standins/tests/StandinTestSupport.h"

using nlohmann::json;
using standin_test::StateDirectoryTest;
using standin_test::waitFor;

namespace {

// The arguments of one callback call as they arrived, with the id of the thread that made it.
struct Message {
    void* first;
    std::uint32_t seqId, code;
    void* fourth;
    std::uint32_t size;
    DWORD thread;
};

// Guards g_messages, which a core thread fills while the test's thread reads it. Both are global
// because the callback is a plain function.
std::mutex g_mutex;
std::vector<Message> g_messages;

// The callback each valid record carries. It stores the call under the lock and then answers with
// values computed from the arguments, so a recorded answer can be matched to its message: code 3
// with seqId 7 gives out = {3, 7} and the result 103.
std::int32_t __stdcall onMessage(void* first, std::uint32_t seqId, std::uint32_t code, void* fourth, std::uint32_t size,
                                 std::uint32_t* out) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_messages.push_back({first, seqId, code, fourth, size, GetCurrentThreadId()});
    }
    out[0] = code;  // answers the tests can tell apart
    out[1] = seqId;
    return static_cast<std::int32_t>(code) + 100;
}

// Builds a record that registration accepts. Tests spoil single fields of it. The value 0x88 is no
// real event handle; it is only expected to turn up again as the recorded stopEvent.
KIV2RegistrationRecord validRecord(void* object) {
    return KIV2Registration(onMessage, object, reinterpret_cast<void*>(0x88));
}

class KivCore : public StateDirectoryTest {
protected:
    void SetUp() override {
        StateDirectoryTest::SetUp();
        std::lock_guard<std::mutex> lock(g_mutex);
        // The list outlives each fixture object, so messages left by an earlier test would be
        // counted in this one.
        g_messages.clear();
    }
    void TearDown() override {
        // The plug-in is removed while the state directory is still set up. A test that removes
        // core_ itself must set it to null, or it would be removed again here.
        if (core_ != nullptr) KIV2RemovePlugin(core_);
        StateDirectoryTest::TearDown();
    }

    // Registers a valid record and keeps the handle in core_ for TearDown. Messages named in the
    // control file follow from registration, so a test writes that file before calling this.
    void registerPlugin() {
        const KIV2RegistrationRecord record = validRecord(this);
        core_ = KIV2RegisterPlugin(&record);
        ASSERT_NE(core_, nullptr);
    }

    // Sends the bytes as one driver configuration and returns the raw result, of which the low
    // byte tells whether it was applied. An empty vector makes a blob of size 0, which counts as a
    // malformed configuration and is still recorded.
    std::int32_t configure(std::vector<std::uint8_t> bytes) {
        KIV2Buffer blob{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
        return KIV2ConfigureDriver(core_, 20101, &blob);
    }

    void* core_ = nullptr;
};

}  // namespace

TEST_F(KivCore, RegistrationChecksEveryFixedField) {
    // One defect per row: spoil changes a single field of an otherwise valid record, so the
    // recorded reason must name that field.
    struct Case {
        const char* what;
        std::function<void(KIV2RegistrationRecord&)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"size 88", [](auto& r) { r.size = 88; }, "size is 88, not 89"},
        {"kind", [](auto& r) { r.kind = 30102; }, "word at 4 is 30102, not 30101"},
        {"word at 8", [](auto& r) { r.reserved8 = 1; }, "word at 8 is not 0"},
        {"byte at 12", [](auto& r) { r.enabled = 0; }, "byte at 12 is not 1"},
        {"no callback", [](auto& r) { r.onMessage = nullptr; }, "no message callback at 17"},
        {"word at 21", [](auto& r) { r.reserved21 = 5; }, "word at 21 is not 0"},
        {"tail", [](auto& r) { r.reserved29[59] = 1; }, "bytes 29 to 88 are not zero"},
    };
    for (const Case& c : cases) {
        // Built anew for each row, otherwise the defects would add up and the first one would hide
        // the rest.
        KIV2RegistrationRecord record = validRecord(this);
        c.spoil(record);
        EXPECT_EQ(KIV2RegisterPlugin(&record), nullptr) << c.what;
    }
    EXPECT_EQ(KIV2RegisterPlugin(nullptr), nullptr);
    const auto refused = events("register-refused");
    // One refusal for each row and one for the null record. The assertion also protects the
    // indexing in the next loop, which relies on refusals being logged in call order.
    ASSERT_EQ(refused.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(refused[i]["reason"], cases[i].reason);
    EXPECT_EQ(refused.back()["reason"], "null record");

    const KIV2RegistrationRecord record = validRecord(this);
    // This record is valid, so the refusal comes from the control file alone. An empty object then
    // lifts it, and the same kind of record is taken.
    writeControl({{"core", {{"register", "refuse"}}}});
    EXPECT_EQ(KIV2RegisterPlugin(&record), nullptr);
    writeControl(json::object());
    registerPlugin();
    const auto registered = events("register");
    // Exactly one, although a valid record was offered twice: the refused attempt leaves no
    // register event.
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0]["object"], reinterpret_cast<std::uintptr_t>(this));
    EXPECT_EQ(registered[0]["stopEvent"], 0x88u);
}

TEST_F(KivCore, MessagesFromTheControlFileAreDeliveredOnACoreThread) {
    // The second message gives only a code, which lets the test see what is filled in for a
    // missing seqId.
    writeControl({{"core", {{"messages", json::array({{{"seqId", 7}, {"code", 3}, {"size", 16}}, {{"code", 9}}})}}}});
    registerPlugin();
    // Waits for the log rather than for g_messages: a message event holds the callback's result,
    // so two events mean that both callbacks have returned and stored their message.
    ASSERT_TRUE(waitFor([&] { return events("message").size() == 2; }));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ASSERT_EQ(g_messages.size(), 2u);
        EXPECT_EQ(g_messages[0].first, this);
        EXPECT_EQ(g_messages[0].seqId, 7u);
        EXPECT_EQ(g_messages[0].code, 3u);
        EXPECT_EQ(g_messages[0].size, 16u);
        EXPECT_NE(g_messages[0].fourth, nullptr);
        EXPECT_EQ(g_messages[1].seqId, 2u) << "the message's position when no seqId is given";
        EXPECT_NE(g_messages[0].thread, GetCurrentThreadId());
    }
    const auto answers = events("message");
    EXPECT_EQ(answers[0]["result"], 103);
    EXPECT_EQ(answers[0]["out"], json::array({3, 7}));
    EXPECT_EQ(answers[1]["result"], 109);
}

TEST_F(KivCore, AMessageThatAwaitsAnEventComesOnceTheEventIsSet) {
    // The process id keeps test processes that run at the same time from setting each other's
    // event.
    const std::string name = "Local\\qv-core-trigger-" + std::to_string(GetCurrentProcessId());
    const std::wstring wideName(name.begin(), name.end());
    writeControl({{"core", {{"messages", json::array({{{"seqId", 1}, {"awaitEvent", name}}, {{"seqId", 2}}})}}}});
    registerPlugin();
    // The event has not even been created yet, so the core has to cope with a name that does not
    // exist so far.
    EXPECT_TRUE(events("message").empty()) << "nothing before the event";
    {
        // A manual-reset event stays set until it is reset, so it does not matter when the core
        // looks. The handle is held until both messages are logged, because a named event
        // disappears with its last handle.
        const qv::base::UniqueHandle trigger(CreateEventW(nullptr, TRUE, FALSE, wideName.c_str()));
        ASSERT_TRUE(trigger);
        SetEvent(trigger.Get());
        ASSERT_TRUE(waitFor([&] { return events("message").size() == 2; }));
    }
    // The second message awaits nothing and still comes after the first: a waiting message holds
    // back those behind it.
    EXPECT_EQ(events("message")[0]["seqId"], 1);

    // Removed while a message still waits: the removal ends the wait, and nothing is sent.
    writeControl({{"core", {{"messages", json::array({{{"seqId", 3}, {"awaitEvent", name + "-never"}}})}}}});
    // A second registration beside the one in core_, kept in its own variable so that TearDown
    // still removes the first.
    void* waiting = nullptr;
    {
        const KIV2RegistrationRecord record = validRecord(this);
        waiting = KIV2RegisterPlugin(&record);
    }
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(KIV2RemovePlugin(waiting), 0);
    // Still the two from the first registration.
    EXPECT_EQ(events("message").size(), 2u);
}

TEST_F(KivCore, DriverConfigurationsAreRecordedAndDecoded) {
    registerPlugin();
    // The bytes are MessagePack: CD 00 01 is the 16-bit flag 1, 92 opens an array of two, A5 is a
    // text of five bytes and A0 an empty text. That decodes to isolation on with the domains
    // "a.com" and "".
    EXPECT_NE(configure({0xCD, 0x00, 0x01, 0x92, 0xA5, 'a', '.', 'c', 'o', 'm', 0xA0}) & 0xFF, 0);
    // 256 is 0x100: not zero as a whole, but its low byte is. A caller that compared the full
    // result with 0 would take this refusal for success.
    writeControl({{"core", {{"configureResult", 256}}}});
    EXPECT_EQ(configure({0xCD, 0x00, 0x00, 0x90}), 256) << "low byte 0: not applied";

    struct Bad {
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    const Bad bad[] = {
        {{0x01, 0x90}, "flag is not a uint 16 (marker 01)"},
        {{0xCD, 0x00, 0x02, 0x90}, "flag is neither 0 nor 1"},
        {{0xCD, 0x00, 0x00, 0xDC, 0x00, 0x01, 0xA0}, "array header wider than its count 1 needs"},
        {{0xCD, 0x00, 0x00, 0x91, 0xD9, 0x01, 'x'}, "string header wider than its length 1 needs at offset 6"},
        {{0xCD, 0x00, 0x00, 0x90, 0x00}, "trailing bytes at offset 4"},
        {{0xCD, 0x00, 0x00, 0x92, 0xA1, 'x'}, "domain 1 missing"},
        {{}, "empty blob"},
    };
    for (const Bad& b : bad) configure(b.bytes);

    const auto lines = readLines(L"driver.jsonl");
    // Malformed blobs get a line too, so there are 2 + 7 = 9, in call order. The bad ones
    // therefore start at index 2.
    ASSERT_EQ(lines.size(), 2 + std::size(bad));
    EXPECT_EQ(lines[0]["code"], 20101);
    EXPECT_EQ(lines[0]["hex"], "CD 00 01 92 A5 61 2E 63 6F 6D A0");
    EXPECT_EQ(lines[0]["isolation"], true);
    EXPECT_EQ(lines[0]["domains"], json::array({"a.com", ""}));
    EXPECT_EQ(lines[0]["valid"], true);
    EXPECT_EQ(lines[0]["seq"], 1);
    EXPECT_EQ(lines[1]["isolation"], false);
    EXPECT_EQ(lines[1]["domains"], json::array());
    EXPECT_EQ(lines[1]["result"], 256);
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        EXPECT_EQ(lines[2 + i]["valid"], false);
        EXPECT_EQ(lines[2 + i]["error"], bad[i].error);
    }
    EXPECT_EQ(events("configure").size(), lines.size()) << "every call is also in the event log";
}

TEST_F(KivCore, AConfigurationSetsTheEventTheControlFileNames) {
    const std::wstring name = L"Local\\kiv-core-configured-" + std::to_wstring(GetCurrentProcessId());
    // Manual-reset and not set at first, so the polls below read its state without changing it.
    qv::base::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(event);
    registerPlugin();
    std::string narrow(name.begin(), name.end());

    // No name, an empty one, a name that is not a text, an event that does not exist: recorded all
    // the same, nothing set.
    for (const json& named : {json(), json(""), json(5), json("Local\\kiv-core-configured-nobody")}) {
        // A default json value is null and stands for the case with no configuredEvent at all; the
        // others are written under that key as they are.
        writeControl(named.is_null() ? json::object() : json{{"core", {{"configuredEvent", named}}}});
        EXPECT_EQ(configure({0xCD, 0x00, 0x00, 0x90}), 1) << named.dump();
        // A timeout of 0 only polls: WAIT_TIMEOUT means the event is still unset after the call.
        EXPECT_EQ(WaitForSingleObject(event.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << named.dump();
    }
    writeControl({{"core", {{"configuredEvent", narrow}}}});
    EXPECT_EQ(configure({0xCD, 0x00, 0x01, 0x90}), 1);
    ASSERT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_OBJECT_0) << "set before the call returned";
    const auto lines = readLines(L"driver.jsonl");
    // Four calls from the loop and the one that set the event.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.back()["hex"], "CD 00 01 90");
}

TEST_F(KivCore, BadDriverCallsAreRefusedWithLowByteZero) {
    registerPlugin();
    std::uint8_t byte = 0x90;
    KIV2Buffer blob{&byte, 1};
    // Null data with a size of 4 is refused and logged as configure-refused, unlike a blob of size
    // 0, which is recorded as an empty one.
    KIV2Buffer noData{nullptr, 4};
    // The results are masked because only the low byte decides: any value whose low byte is 0
    // means refused.
    EXPECT_EQ(KIV2ConfigureDriver(reinterpret_cast<void*>(0x1234), 20101, &blob) & 0xFF, 0);
    EXPECT_EQ(KIV2ConfigureDriver(core_, 20101, nullptr) & 0xFF, 0);
    EXPECT_EQ(KIV2ConfigureDriver(core_, 20101, &noData) & 0xFF, 0);
    const auto refused = events("configure-refused");
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0]["reason"], "unknown core handle");
    EXPECT_EQ(refused[1]["reason"], "null blob");
    EXPECT_EQ(refused[2]["reason"], "null blob data");
}

TEST_F(KivCore, RemovalIsRecordedInCallOrderWithTheSettingsContext) {
    registerPlugin();
    QVKP_Parameters params{24, 2, kQVKPAsyncOption, nullptr, nullptr, nullptr};
    void* context = nullptr;
    ASSERT_EQ(QVKP_InitializeScanningPlatformContext(&params, &context), 0);
    ASSERT_EQ(QVKP_UninitializeScanningPlatformContext(context), 0);
    EXPECT_EQ(KIV2RemovePlugin(core_), 0);
    EXPECT_NE(KIV2RemovePlugin(core_), 0) << "removed twice";
    // The handle is already gone. Without this, TearDown would remove it once more.
    core_ = nullptr;
    std::vector<std::string> order;
    for (const auto& e : events("")) order.push_back(e["src"].get<std::string>() + ":" + e["event"].get<std::string>());
    EXPECT_EQ(order, (std::vector<std::string>{"core:register", "kpapi:context-open", "kpapi:context-close",
                                               "core:remove", "core:remove-refused"}));
}
