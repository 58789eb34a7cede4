// The settings client and its callbacks against the settings platform stand-in, over the real
// DLL boundary: each case gets a state directory of its own (KIV_STANDIN_STATE), shapes the
// platform's answers through control.json and reads back what the platform saw in events.jsonl
// and in its live counters.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logging/tests/CapturedProcessLog.h"
#include "platform/KPApi.h"
#include "settings/KPAPICallbacks.h"
#include "settings/KPAPIClient.h"
#include "settings/tests/JsonLibraryError.h"
#include "standins/probe/KpapiStandinProbe.h"
#include "tests/support/FailingAllocation.h"
#include "tests/support/StandinState.h"
#include "tests/support/Waiting.h"

using lm::KPAPIClient;
using lm::SettingsMap;
using nlohmann::json;
using settings_tests::libraryError;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::ClearProcessLog;
using testing_support::ProcessLogMessages;

namespace {

constexpr char kFlag[] = "kp.prop.kiv.isolation.en";
constexpr char kDomains[] = "kp.prop.kiv.isolation.domains";
constexpr std::int32_t kUnknownHandle = 4;  // the stand-in's answer to a null or closed context
constexpr std::int32_t kNotFound = 2;

// A state directory of the stand-ins for one test, made current for this process.
class StateDirectory {
public:
    StateDirectory() : folder(L"settings-client") {}

    // Written under another name and renamed, so that the platform's watcher never reads half.
    void write(const std::wstring& name, const std::string& content) { ASSERT_TRUE(folder.Write(name, content)); }
    // Each call replaces the whole control file, so answers set by an earlier call no longer
    // apply.
    void control(const json& kpapi) { write(L"control.json", json{{"kpapi", kpapi}}.dump()); }
    // Makes one platform function answer `status`: failing("ExecuteCommand.4", -7) writes
    // {"kpapi":{"status":{"ExecuteCommand.4":-7}}}.
    void failing(const char* function, std::int32_t status) { control({{"status", {{function, status}}}}); }
    void settings(const json& values) { write(L"settings.json", values.dump()); }
    // Maps names to texts that the platform hands out verbatim, which lets a test store a setting
    // that is not valid JSON.
    void rawSettings(const json& texts) { write(L"raw-settings.json", texts.dump()); }
    void notify(const std::string& text) { write(L"notify-" + sequence(), text); }
    void notifyNull() { write(L"notify-" + sequence() + L".null", ""); }
    void platformEvent(const wchar_t* kind) { write(std::wstring(L"event-") + kind + L"-" + sequence(), ""); }

    // The platform's records of one kind ("subscribe", "context-close", ...), oldest first.
    std::vector<json> events(const std::string& kind) const { return folder.Events(kind); }
    std::vector<std::string> commandTexts(const std::string& kind) const {
        std::vector<std::string> texts;
        for (const json& event : events(kind)) texts.push_back(event.at("text").get<std::string>());
        return texts;
    }

private:
    // Numbers the dropped files from 000001 upwards, one count for notifications and events
    // together, so that no name repeats within a test. The counter is a plain int: only one thread
    // at a time may call notify, notifyNull or platformEvent.
    std::wstring sequence() {
        wchar_t text[16];
        _snwprintf(text, 16, L"%06d", ++files);
        // _snwprintf leaves the text unterminated when it fills the buffer.
        text[15] = L'\0';
        return text;
    }

    // At the end the directory of an enclosing case is current again.
    testing_support::StandinState folder;
    int files = 0;
};

KpapiStandinCounters counters() {
    KpapiStandinCounters now{};
    // A failed read marks the test as failed but lets it go on, so the caller still gets a record
    // to compare.
    EXPECT_TRUE(readKpapiStandinCounters(now));
    return now;
}

// Records what the platform's threads deliver. After `closed` is set, any call is a late one.
class RecordingHandler : public lm::IKPAPIHandler {
public:
    void onConnect() override {
        record([this] { ++connects; });
    }
    void onDisconnect() override {
        record([this] { ++disconnects; });
    }
    void onSettingsChangedCallback(const SettingsMap& settings) override {
        // Copied, because the map belongs to OnSettingsChanged and is gone once the callback
        // returns.
        record([&] { notifications.push_back(settings); });
    }

    // Waits until `done` holds, or returns false when the time bound passes. `done` runs with
    // `mutex` held, so it reads the fields directly; calling received() inside it would lock the
    // same mutex twice and hang.
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(testing_support::kWaitBoundMs), done);
    }
    // A snapshot taken under the lock, for checks made outside waitFor while the platform's
    // threads may still be adding entries.
    std::vector<SettingsMap> received() {
        std::lock_guard<std::mutex> lock(mutex);
        return notifications;
    }

    // Guards the two event counts and `notifications`; `closed` and `lateCalls` are atomic because
    // they are used without it.
    std::mutex mutex;
    std::condition_variable changed;
    int connects = 0;
    int disconnects = 0;
    std::vector<SettingsMap> notifications;
    std::atomic<bool> closed{false};
    std::atomic<int> lateCalls{0};

private:
    template <typename Change>
    void record(Change change) {
        // Tested on entry, before waiting for the lock: a call that began before the close and was
        // merely held up by the mutex is not counted as late.
        if (closed) ++lateCalls;
        {
            std::lock_guard<std::mutex> lock(mutex);
            change();
        }
        // Signalled after the lock is released, so a woken waiter does not run straight into it.
        changed.notify_all();
    }
};

// Checks around each test that the platform got back what it handed out. Block counts are compared
// with those taken in SetUp, whereas open contexts must be zero outright, so every client has to
// be closed before TearDown runs. A client local to the test body is; one kept as a fixture member
// must be closed by hand. `state` is declared first and so outlives the handler.
class SettingsClient : public ::testing::Test {
protected:
    void SetUp() override {
        ClearProcessLog();
        before = counters();
    }
    void TearDown() override {
        KpapiStandinCounters after = counters();
        EXPECT_EQ(after.liveBlocks, before.liveBlocks) << "blocks not returned to the platform";
        EXPECT_EQ(after.badFrees, before.badFrees);
        EXPECT_EQ(after.contextsOpen, 0);
    }

    // Log lines without the connect line, whose moment depends on the platform's threads.
    static std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        // The context is opened asynchronously, so the connect line may come before, between or
        // after the lines a test asks about.
        for (std::string& line : ProcessLogMessages())
            if (line != " D: OnConnect: Connected") lines.push_back(std::move(line));
        return lines;
    }

    StateDirectory state;
    RecordingHandler handler;
    KpapiStandinCounters before{};
};

// Builds an error line as the captured log shows it: level mark, tag, text. The line break at the
// end belongs to the client's format string. For ("set setting cb", -7) the text ends in "(set
// setting cb) FAILED: -7" and that break.
std::string constructorLine(const char* command, std::int32_t status) {
    return "*E: lm::KPAPIClient::KPAPIClient: QVKP_ExecuteCommand (" + std::string(command) +
           ") FAILED: " + std::to_string(status) + "\n";
}

TEST_F(SettingsClient, OpensRegistersAndSubscribes) {
    {
        KPAPIClient client(&handler, {kFlag, kDomains, "kp.\xc3\xa9t\xc3\xa9"});
        EXPECT_EQ(counters().contextsOpen, 1);
        // The constructor may return before the connect event arrives. OnConnect logs before it
        // calls the handler, so after this wait the connect line is certain to be in the log and
        // the full log can be compared below.
        ASSERT_TRUE(handler.waitFor([&] { return handler.connects == 1; }));

        std::vector<json> opened = state.events("context-open");
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].at("options"), "ASYNC=1");
        std::vector<json> registered = state.events("set-callback");
        ASSERT_EQ(registered.size(), 1u);
        // The platform must hold the handler's own address, as OnSettingsChanged casts this value
        // back without any lookup.
        EXPECT_EQ(registered[0].at("userData"), reinterpret_cast<std::uintptr_t>(&handler));
        EXPECT_EQ(registered[0].at("context"), opened[0].at("context"));
        // Compact, names in the order given, beyond ASCII as UTF-8 rather than escapes.
        EXPECT_THAT(state.commandTexts("subscribe"),
                    ElementsAre("{\"sub\":[\"kp.prop.kiv.isolation.en\",\"kp.prop.kiv.isolation.domains\","
                                "\"kp.\xc3\xa9t\xc3\xa9\"]}"));
        EXPECT_THAT(ProcessLogMessages(), ElementsAre(" D: OnConnect: Connected"));
    }
    // Leaving the scope ran the destructor, which closes the context.
    EXPECT_EQ(state.events("context-close").size(), 1u);
}

// The subscription is sent even without names, and its list must be an empty array rather than
// null.
TEST_F(SettingsClient, EmptyNameListSubscribesToNothing) {
    KPAPIClient client(&handler, {});
    EXPECT_THAT(state.commandTexts("subscribe"), ElementsAre("{\"sub\":[]}"));
    EXPECT_THAT(logLines(), IsEmpty());
}

struct ConstructionFailure {
    const char* function;  // the control file's name of the failing platform call
    std::int32_t status;
    std::vector<std::string> lines;
};

// Makes each of the three platform calls of the constructor fail in turn. ExecuteCommand.4 is the
// registration and ExecuteCommand.3 the subscription. When the registration answers -7 the client
// closes its context, so the subscription goes out with a null one and is refused with 4: two
// lines. When only the subscription fails there is nothing left to send, hence one line.
TEST_F(SettingsClient, EachFailingConstructionCallLogsAndLeavesNoContext) {
    const std::vector<ConstructionFailure> cases = {
        // Without a context both commands still go out, and the platform refuses the null one.
        {"InitializeScanningPlatformContext",
         5,
         {"*E: InitializeKppContext: 5", constructorLine("set setting cb", kUnknownHandle),
          constructorLine("changeSettingsSubs", kUnknownHandle)}},
        {"ExecuteCommand.4",
         -7,
         {constructorLine("set setting cb", -7), constructorLine("changeSettingsSubs", kUnknownHandle)}},
        {"ExecuteCommand.3", 9, {constructorLine("changeSettingsSubs", 9)}},
    };
    for (const ConstructionFailure& c : cases) {
        // Becomes the current directory for this round. It and `local` are declared before the
        // client, so both still exist when the client is destroyed.
        StateDirectory fresh;
        fresh.failing(c.function, c.status);
        ClearProcessLog();
        RecordingHandler local;
        KPAPIClient client(&local, {kFlag});
        // Checked while the client is alive: the failure itself has closed the context, not the
        // destructor.
        EXPECT_EQ(counters().contextsOpen, 0) << c.function;
        EXPECT_THAT(logLines(), ::testing::ElementsAreArray(c.lines)) << c.function;
        EXPECT_THAT(fresh.commandTexts("subscribe"), IsEmpty()) << c.function;

        // The client now passes a null context: the platform says so.
        ClearProcessLog();
        // An empty object passes the client's own check, so the refusal comes from the platform.
        EXPECT_FALSE(client.sendNotification("n", json::object()));
        EXPECT_THAT(ProcessLogMessages(),
                    ElementsAre(" D: lm::KPAPIClient::sendNotification: n: " + std::to_string(kUnknownHandle)))
            << c.function;
    }
}

// Two explicit closes and the destructor make three attempts, yet the platform may see only one,
// since the first takes the handle out of its owner.
TEST_F(SettingsClient, CloseContextClosesOnce) {
    {
        KPAPIClient client(&handler, {kFlag});
        client.closeContext();
        EXPECT_EQ(counters().contextsOpen, 0);
        client.closeContext();
    }
    EXPECT_EQ(state.events("context-close").size(), 1u);
    EXPECT_THAT(logLines(), IsEmpty());
}

TEST_F(SettingsClient, NamesThatAreNotUtf8AreRefusedBeforeTheyReachThePlatform) {
    // The byte ff occurs nowhere in valid UTF-8. The exception leaves the constructor, so no
    // destructor of the client runs and the context member has to close itself.
    EXPECT_THROW({ KPAPIClient refused(&handler, {kFlag, "kp.\xff"}); }, json::type_error);
    // The context opened before the subscription text failed is closed again on the way out.
    EXPECT_EQ(counters().contextsOpen, 0);
    EXPECT_THAT(state.commandTexts("subscribe"), IsEmpty());

    KPAPIClient client(&handler, {kFlag});
    // A lead byte without its continuation in the name, then a three-byte sequence cut after two
    // bytes inside the value: both are found because the whole notification is serialised before
    // the command is made.
    EXPECT_THROW(client.sendNotification("kp.\xc3", json::object()), json::type_error);
    EXPECT_THROW(client.sendNotification("kp.n", json{{"v", "\xe2\x82"}}), json::type_error);
    EXPECT_THAT(state.commandTexts("notification"), IsEmpty());
}

// Adds a client and a stock of settings to read. The client is a member, so it is constructed
// before SetUp takes the counters and clears the log, and destroyed only after TearDown; what the
// tests count is therefore their own reads.
class SettingsReads : public SettingsClient {
protected:
    void SetUp() override {
        SettingsClient::SetUp();
        // The library reads a braced list as an object only if each element is a pair starting
        // with a text. So "object" holds {"x":[1,2]}, while "list" and "domains" are arrays.
        state.settings({{"int", 42},
                        {"negative", -5},
                        {"text", "h\xc3\xa9llo"},
                        {"empty text", ""},
                        {"list", {"a", "\xc3\xa9", ""}},
                        {"no texts", json::array()},
                        {"object", {{"x", {1, 2}}}},
                        {"domains", {"a.example", "b.example"}}});
        // Texts for getJsonValue that settings.json could not hold. "deep" is well-formed, so
        // nothing but the nesting limit can refuse it, and "spaced" shows that white space around
        // a document is accepted.
        state.rawSettings({{"not json", "{\"x\":"},
                           {"trailing", "[1,2] x"},
                           {"two values", "1 2"},
                           {"comment", "[1] // c"},
                           {"empty", ""},
                           {"deep", std::string(100000, '[') + std::string(100000, ']')},
                           {"spaced", " \r\n{\"x\":1}\n "}});
    }
    void TearDown() override {
        // Must come before the base class check that no context is open, because the member itself
        // outlives TearDown.
        client.closeContext();
        SettingsClient::TearDown();
    }
    KPAPIClient client{&handler, {}};
};

// Reads each kind of setting once as stored, once absent and once as the wrong type; the last two
// give the default.
TEST_F(SettingsReads, IntegersAndTexts) {
    EXPECT_EQ(client.getInt("int", 7), 42);
    EXPECT_EQ(client.getInt("negative", 7), -5);
    EXPECT_EQ(client.getInt("absent", 7), 7);
    EXPECT_EQ(client.getInt("text", 7), 7);  // stored as another type
    EXPECT_EQ(client.getString("text", L"default"), L"h\u00e9llo");
    // An empty text is a value of its own and does not fall back to the default; the same holds
    // for the empty list below.
    EXPECT_EQ(client.getString("empty text", L"default"), L"");
    EXPECT_EQ(client.getString("absent", L"default"), L"default");
    EXPECT_EQ(client.getString("int", L"default"), L"default");
    using Texts = std::vector<std::wstring>;
    const Texts fallback{L"default"};
    EXPECT_EQ(client.getMultiString("list", fallback), (Texts{L"a", L"\u00e9", L""}));
    EXPECT_EQ(client.getMultiString("no texts", fallback), Texts{});
    EXPECT_EQ(client.getMultiString("absent", fallback), fallback);
    EXPECT_EQ(client.getMultiString("text", fallback), fallback);
    EXPECT_THAT(logLines(), IsEmpty());  // failed reads are silent
    // One block for each successful text and list read, all given back.
    EXPECT_EQ(counters().blocksReturned - before.blocksReturned, 4);
}

// Fails one read function at a time. Each round's control file replaces the last, so the other two
// functions must still return the stored values, which shows that the default comes from the
// failing call alone.
TEST_F(SettingsReads, FailingPlatformReadsGiveTheDefault) {
    for (const char* function : {"GetSettingInt", "GetSettingString", "GetSettingMultiString"}) {
        state.failing(function, 77);
        EXPECT_EQ(client.getInt("int", 7), function == std::string("GetSettingInt") ? 7 : 42);
        EXPECT_EQ(client.getString("text", L"d"), function == std::string("GetSettingString") ? L"d" : L"h\u00e9llo");
        // "no texts" is read because its stored size 0 differs from the one-element default; the
        // size alone tells which was returned.
        EXPECT_EQ(client.getMultiString("no texts", {L"d"}).size(),
                  function == std::string("GetSettingMultiString") ? 1u : 0u);
    }
    EXPECT_THAT(logLines(), IsEmpty());
}

// One setting read as JSON, with the value expected and the log line that goes with it.
struct JsonRead {
    const char* name;
    json expected;
    std::string line;  // empty: none
};

// Good documents come back parsed and silent. An absent setting logs its status at debug level,
// while a text that was read but does not parse logs a warning with the parser's reason; both give
// JSON null.
TEST_F(SettingsReads, JsonValues) {
    // The reason is taken from the library itself through libraryError, so its exact wording is
    // not fixed here. Only "deep" has a fixed text, since that exception is the module's own.
    const std::string warning = ".W: lm::KPAPIClient::getJsonValue: Cannot get ";
    const std::vector<JsonRead> cases = {
        {"int", 42, ""},
        {"domains", {"a.example", "b.example"}, ""},
        {"object", {{"x", {1, 2}}}, ""},
        {"spaced", {{"x", 1}}, ""},
        {"absent", nullptr, " D: lm::KPAPIClient::getJsonValue: Cannot get value of absent, status=2"},
        {"not json", nullptr, warning + "not json: " + libraryError("{\"x\":")},
        {"trailing", nullptr, warning + "trailing: " + libraryError("[1,2] x")},
        {"two values", nullptr, warning + "two values: " + libraryError("1 2")},
        {"comment", nullptr, warning + "comment: " + libraryError("[1] // c")},
        {"empty", nullptr, warning + "empty: " + libraryError("")},
        {"deep", nullptr, warning + "deep: JSON nested deeper than 128 levels"},
    };
    for (const JsonRead& c : cases) {
        ClearProcessLog();
        EXPECT_EQ(client.getJsonValue(c.name), c.expected) << c.name;
        std::vector<std::string> expectedLines;
        if (!c.line.empty()) expectedLines.push_back(c.line);
        EXPECT_EQ(logLines(), expectedLines) << c.name;
    }
    // Every text handed out came back, the unparsable ones included.
    KpapiStandinCounters now = counters();
    // Eleven reads, less "absent", for which no text was handed out. The client owns the text
    // before it parses, so a parse failure returns it too.
    EXPECT_EQ(now.blocksReturned - before.blocksReturned, 10);
    EXPECT_EQ(now.liveBlocks, before.liveBlocks);
}

TEST_F(SettingsReads, FailingQueryShowsTheStatusInHex) {
    // The log prints the status with %x: no prefix and no padding, so 0x1a2b appears as 1a2b.
    state.failing("QuerySettingValue", 0x1a2b);
    EXPECT_EQ(client.getJsonValue("int"), nullptr);
    EXPECT_THAT(logLines(), ElementsAre(" D: lm::KPAPIClient::getJsonValue: Cannot get value of int, status=1a2b"));
}

// Stores one value of each type and reads it back, then has both write functions fail.
TEST_F(SettingsClient, WritesReportWhetherThePlatformStoredThem) {
    KPAPIClient client(&handler, {});
    EXPECT_TRUE(client.set("kp.n", 12));
    EXPECT_TRUE(client.set("kp.s", std::wstring(L"v\u00e9")));
    EXPECT_EQ(client.getInt("kp.n", 0), 12);
    EXPECT_EQ(client.getString("kp.s", L""), L"v\u00e9");
    EXPECT_THAT(logLines(), IsEmpty());

    // Both statuses go into one control call, because a second call would replace the first. In
    // hexadecimal 0x2b shows as 2b, and -1 as the eight digits ffffffff.
    state.control({{"status", {{"SetSettingInt", 0x2b}, {"SetSettingString", -1}}}});
    EXPECT_FALSE(client.set("kp.n", 13));
    EXPECT_FALSE(client.set("kp.s", std::wstring(L"w")));
    EXPECT_THAT(logLines(), ElementsAre(" D: lm::KPAPIClient::set: Cannot set value of kp.n, status=2b",
                                        " D: lm::KPAPIClient::set: Cannot set value of kp.s, status=ffffffff"));
    // The refused 13 left the earlier 12 in place.
    EXPECT_EQ(client.getInt("kp.n", 0), 12);
}

// Values that are not objects are turned away in the client, so neither a command nor a log line
// may appear.
TEST_F(SettingsClient, NotificationsCarryObjectsOnly) {
    KPAPIClient client(&handler, {});
    for (const json& value : {json::array({1}), json("text"), json(nullptr), json(5), json(true)}) {
        EXPECT_FALSE(client.sendNotification("kp.n", value)) << value;
    }
    EXPECT_THAT(state.commandTexts("notification"), IsEmpty());
    EXPECT_THAT(logLines(), IsEmpty());

    // The members are given as b, a but arrive as a, b, because the library keeps object members
    // sorted by name. Text beyond ASCII goes out as UTF-8 and not as escapes.
    EXPECT_TRUE(client.sendNotification("kp.\xc3\xa9", {{"b", {1, "\xc3\xa9"}}, {"a", nullptr}}));
    EXPECT_TRUE(client.sendNotification("kp.m", json::object()));
    EXPECT_THAT(state.commandTexts("notification"),
                ElementsAre("{\"rl\":\"kp.\xc3\xa9\",\"rv\":{\"a\":null,\"b\":[1,\"\xc3\xa9\"]}}",
                            "{\"rl\":\"kp.m\",\"rv\":{}}"));
    // The two trailing fields of the command, which the client sets to 0.
    EXPECT_EQ(state.events("notification").at(0).at("reserved"), json::array({0, 0}));

    ClearProcessLog();
    EXPECT_TRUE(client.sendNotification("kp.m", json::object()));
    // ExecuteCommand.7 is the notification command. Its status is logged in decimal, for the
    // successful call before it as well as for this one.
    state.failing("ExecuteCommand.7", 3);
    EXPECT_FALSE(client.sendNotification("kp.n", json::object()));
    EXPECT_THAT(logLines(), ElementsAre(" D: lm::KPAPIClient::sendNotification: kp.m: 0",
                                        " D: lm::KPAPIClient::sendNotification: kp.n: 3"));
}

// Notifications, connects and disconnects that the platform's own threads deliver.
TEST_F(SettingsClient, PlatformEventsReachTheHandler) {
    KPAPIClient client(&handler, {kFlag, kDomains});
    // Waiting for each event before causing the next fixes their order, on which the log
    // comparison at the end relies.
    ASSERT_TRUE(handler.waitFor([&] { return handler.connects == 1; }));

    // Set through the platform directly, so that the notification shows the subscription at work
    // without the client's own write.
    ASSERT_EQ(QVKP_SetSettingInt(kFlag, 1), 0);  // a subscribed setting changes
    ASSERT_TRUE(handler.waitFor([&] { return handler.notifications.size() == 1; }));
    EXPECT_EQ(handler.received()[0], (SettingsMap{{kFlag, 1}}));

    state.platformEvent(L"disconnect");
    ASSERT_TRUE(handler.waitFor([&] { return handler.disconnects == 1; }));
    state.platformEvent(L"connect");
    ASSERT_TRUE(handler.waitFor([&] { return handler.connects == 2; }));
    // Each line is written before the handler is called, so the waits above guarantee that all
    // three are present. The settings change adds none, as a notification that parses is not
    // logged.
    EXPECT_THAT(ProcessLogMessages(),
                ElementsAre(" D: OnConnect: Connected", " D: OnDisconnect: Disconnected", " D: OnConnect: Connected"));
}

// One notification text with the map the handler should get and the line it should leave.
struct RawNotification {
    const char* label;
    std::string text;  // dropped as a file for the platform to deliver
    SettingsMap expected;
    std::string line;  // empty: none
};

// Sends texts through the platform and checks that each one reaches the handler, with an empty map
// when it cannot be used. In "nested" the members kp and prop and the key kiv.isolation.en, which
// has dots of its own, join to the full name in kFlag.
TEST_F(SettingsClient, RawNotificationsOnThePlatformThreads) {
    const std::string error = "*E: lm::KPAPIClient::parseSettings: ";
    const std::string deepArrays = std::string(100000, '[') + std::string(100000, ']');
    std::string deepObjects;
    // Well-formed like the arrays, so that only the nesting limit refuses it; objects matter here
    // because flattening recurses once per object level.
    for (int i = 0; i < 100000; ++i) deepObjects += "{\"a\":";
    deepObjects += "1" + std::string(100000, '}');
    const std::vector<RawNotification> cases = {
        {"nested", R"({"kp":{"prop":{"kiv.isolation.en":1}}})", {{kFlag, 1}}, ""},
        {"list", R"({"kp.prop.kiv.isolation.domains":["a.example"]})", {{kDomains, json::array({"a.example"})}}, ""},
        {"empty object", "{}", {}, ""},
        {"array", "[1]", {}, error + "Unexpected json: [1]"},
        {"string", "\"x\"", {}, error + "Unexpected json: \"x\""},
        {"number", "7", {}, error + "Unexpected json: 7"},
        {"malformed", "{\"a\":", {}, error + "Parsing error: " + libraryError("{\"a\":")},
        {"trailing", "{\"a\":1}]", {}, error + "Parsing error: " + libraryError("{\"a\":1}]")},
        {"deep arrays", deepArrays, {}, error + "Parsing error: JSON nested deeper than 128 levels"},
        {"deep objects", deepObjects, {}, error + "Parsing error: JSON nested deeper than 128 levels"},
    };
    KPAPIClient client(&handler, {});
    for (const RawNotification& c : cases) {
        ClearProcessLog();
        // Taken before the text is dropped, since the delivery may come at any moment after that.
        const std::size_t seen = handler.received().size();
        state.notify(c.text);
        ASSERT_TRUE(handler.waitFor([&] { return handler.notifications.size() == seen + 1; })) << c.label;
        EXPECT_EQ(handler.received().back(), c.expected) << c.label;
        std::vector<std::string> expectedLines;
        if (!c.line.empty()) expectedLines.push_back(c.line);
        // No further wait is needed: parsing, and with it any error line, is finished before the
        // handler is called.
        EXPECT_EQ(logLines(), expectedLines) << c.label;
    }

    ClearProcessLog();
    state.notifyNull();
    // One delivery for each case plus this one. A null text still reaches the handler, as an empty
    // map without a log line.
    ASSERT_TRUE(handler.waitFor([&] { return handler.notifications.size() == cases.size() + 1; }));
    EXPECT_EQ(handler.received().back(), SettingsMap{});
    EXPECT_THAT(logLines(), IsEmpty());
}

// Calls the callbacks directly, without a client. A valid notification is parsed and then dropped
// for want of a handler, so OnSettingsChanged logs nothing, while the other two log before they
// look for one.
TEST(SettingsCallbacks, NullUserDataIsNotCalledThrough) {
    ClearProcessLog();
    EXPECT_EQ(lm::OnSettingsChanged(0, nullptr, "{\"a\":1}"), 0);
    EXPECT_EQ(lm::OnConnect(nullptr), 0);  // the platform knows no such context: no user data
    EXPECT_EQ(lm::OnDisconnect(nullptr), 0);
    EXPECT_THAT(ProcessLogMessages(), ElementsAre(" D: OnConnect: Connected", " D: OnDisconnect: Disconnected"));
}

// A handler that lets out whatever it is given to throw.
class ThrowingHandler : public lm::IKPAPIHandler {
public:
    // `raise` runs inside each event, so one class serves every kind of exception in the test
    // below.
    explicit ThrowingHandler(std::function<void()> raise) : raise(std::move(raise)) {}
    void onConnect() override { raise(); }
    void onDisconnect() override { raise(); }
    void onSettingsChangedCallback(const SettingsMap&) override { raise(); }

private:
    std::function<void()> raise;
};

// Used in place of the module's callbacks for a context that the test opens itself. Were OnConnect
// installed there, a platform thread could add lines of its own to the log being compared.
std::int32_t __cdecl IgnoreEvent(void*) { return 0; }

// Throws a standard exception of two kinds and a plain int from all three events. Each callback
// must still return 0; the first two kinds are logged by their what() text, and the int, which has
// none, as "unknown".
TEST(SettingsCallbacks, LetNothingTheHandlerThrowsOutAndLogIt) {
    StateDirectory state;
    const struct {
        const char* name;
        std::function<void()> raise;
        const char* shown;
    } cases[] = {
        {"exhausted memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
        {"a standard exception", [] { throw std::runtime_error("handler failed"); }, "handler failed"},
        {"anything else", [] { throw 7; }, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThrowingHandler handler(c.raise);
        // A context whose user data is the handler; the platform's own events go nowhere.
        QVKP_Parameters parameters{
            kQVKPParametersSize, kQVKPParametersVersion, kQVKPAsyncOption, &handler, &IgnoreEvent, &IgnoreEvent};
        void* context = nullptr;
        ASSERT_EQ(QVKP_InitializeScanningPlatformContext(&parameters, &context), 0);
        ClearProcessLog();
        // The handler is passed directly here, whereas the two calls below find it through the
        // context's user data, which is why a real context is needed.
        EXPECT_EQ(lm::OnSettingsChanged(0, &handler, "{\"a\":1}"), 0);
        EXPECT_EQ(lm::OnConnect(context), 0);
        EXPECT_EQ(lm::OnDisconnect(context), 0);
        // No client owns this context, so it is closed by hand.
        QVKP_UninitializeScanningPlatformContext(context);
        const std::string shown = std::string("Exception: ") + c.shown;
        // Five lines: the connect and disconnect callbacks log their event first and the exception
        // after it, while OnSettingsChanged has only the exception.
        EXPECT_THAT(ProcessLogMessages(), ElementsAre(".W: OnSettingsChanged: " + shown, " D: OnConnect: Connected",
                                                      ".W: OnConnect: " + shown, " D: OnDisconnect: Disconnected",
                                                      ".W: OnDisconnect: " + shown));
    }
}

// Counts what reaches it without allocating anything.
class CountingHandler : public lm::IKPAPIHandler {
public:
    void onConnect() override {}
    void onDisconnect() override {}
    void onSettingsChangedCallback(const SettingsMap& settings) override {
        // Only counts, with no copy of the map, so that an allocation that fails during the test
        // belongs to the callback's own work and not to the handler.
        ++calls;
        lastSize = settings.size();
    }
    int calls = 0;
    std::size_t lastSize = 0;
};

// Lets memory run out at several points of handling one notification. During the shortage only the
// return value 0 is required; afterwards the same text must arrive complete, which shows that the
// failure left nothing behind.
TEST(SettingsCallbacks, NotificationWithoutMemoryIsLostAndTheNextOneArrives) {
    CountingHandler handler;
    const char notification[] = "{\"kp\":{\"prop\":{\"a\":1,\"b\":[\"x\",\"y\"]}}}";
    for (std::uint32_t nth : {1u, 2u, 3u, 5u, 8u}) {
        SCOPED_TRACE("memory exhausted from allocation " + std::to_string(nth));
        // Starts at -1 so that the 0 checked below can only come from the callback.
        std::int32_t result = -1;
        {
            // Confined to this scope: the checks after it, which may allocate themselves, run with
            // memory available again.
            testing_support::AllocationFault exhausted(nth, 0);
            result = lm::OnSettingsChanged(0, &handler, notification);
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(lm::OnSettingsChanged(0, &handler, notification), 0);
        // The text flattens to kp.prop.a and kp.prop.b; the array under b is stored whole and
        // counts once.
        EXPECT_EQ(handler.lastSize, 2u) << "the next notification is whole";
    }
}

// Clients come and go while the platform's threads deliver as fast as they can: changes of the
// subscribed setting and raw notifications queued before and during each client's life. Once
// closeContext has returned, the handler hears nothing more; each handler dies with its client.
TEST_F(SettingsClient, NoCallbackAfterCloseWhilePlatformThreadsDeliver) {
    state.control({{"deliveryThreads", 8}});
    // Queued before the writer thread starts. From then on only that thread calls notify, which
    // the unguarded file counter requires.
    for (int i = 0; i < 20; ++i) state.notify("{\"kp\":{\"n\":" + std::to_string(i) + "}}");

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (std::int32_t value = 0; !stop; ++value) {
            QVKP_SetSettingInt(kFlag, value);
            // Every eighth value also drops an array, which parses but is no object, so the error
            // path runs among the good notifications.
            if (value % 8 == 0) state.notify("[" + std::to_string(value) + "]");
            Sleep(1);
        }
    });
    int delivered = 0;
    int late = 0;
    for (int round = 0; round < 25; ++round) {
        // A new handler for each round, declared outside the client's scope so that it outlives
        // the client, and destroyed when the round ends.
        auto local = std::make_unique<RecordingHandler>();
        {
            KPAPIClient client(local.get(), {kFlag});
            // Waits 0, 10, 20, 30 or 40 ms, so that the close falls at different stages of
            // connecting and delivering; in the first round it follows construction at once.
            Sleep(round % 5 * 10);
            // Even rounds close explicitly and odd ones through the destructor, so both ways are
            // tried under load.
            if (round % 2 == 0) {
                client.closeContext();
                // Set only after closeContext has returned. Set earlier, it would count callbacks
                // that were rightly still running.
                local->closed = true;
                Sleep(round % 3);
            }
        }
        local->closed = true;  // odd rounds: the destructor closed the context
        // Waits 0 to 2 ms to give a late call time to show itself before the handler goes.
        Sleep(round % 3);
        // `connects` is read without the lock, which relies on the very rule under test: after the
        // close no thread calls the handler.
        delivered += static_cast<int>(local->received().size()) + local->connects;
        late += local->lateCalls;
    }
    // Nothing between the thread's start and this join may leave the test body early: destroying a
    // std::thread that is still joinable ends the process. The checks therefore come after it.
    stop = true;
    writer.join();

    EXPECT_EQ(late, 0);
    EXPECT_GT(delivered, 0);  // the rounds did overlap with deliveries
    KpapiStandinCounters now = counters();
    EXPECT_EQ(now.callbacksInFlight, 0);
    EXPECT_EQ(now.contextsOpen, 0);
}

}  // namespace
