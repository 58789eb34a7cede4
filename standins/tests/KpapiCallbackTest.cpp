// Contexts of the settings platform stand-in: record checks, commands, and the callbacks that
// arrive on platform threads — after settings change here or in another process, for raw
// texts dropped in, overlapping, and never after the context is closed.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "platform/KPApi.h"
#include "standins/common/StandinFiles.h"
#include "standins/probe/KpapiStandinProbe.h"
#include "standins/tests/StandinTestSupport.h"

using nlohmann::json;
using standin_test::StateDirectoryTest;
using standin_test::waitFor;

namespace {

// Far longer than a second delivery thread needs to come in: platform threads that never overlap
// hold each callback this long, one after the other.
constexpr DWORD kOverlapBoundMs = 10000;

// What the callbacks saw. The platform passes it back as user data.
struct Recorder {
    // Guards texts and threads, which platform threads fill while the test reads them. The
    // counters are atomic instead, so a test can poll them without the lock.
    std::mutex mutex;
    std::vector<std::optional<std::string>> texts;
    std::vector<DWORD> threads;
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
    std::atomic<int> inside{0};
    // The highest value that inside has reached. It never falls, so a test can check for an
    // overlap after the callbacks have ended.
    std::atomic<int> mostInside{0};
    std::atomic<int> entered{0};
    // Plain fields that callbacks read without a lock, like the one below, so a test must set them
    // before it opens the context.
    DWORD holdMilliseconds = 0;
    // Each callback stays until a second one is inside as well (at most kOverlapBoundMs).
    bool holdUntilOverlap = false;
    void* context = nullptr;
    // Keeps -1 until the close attempted inside the callback has returned, then holds its status.
    std::atomic<std::int32_t> closeFromCallback{-1};

    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return texts.size();
    }
};

// Gets only the context and looks the recorder up through it. The lookup gives null for a handle
// the platform does not know, hence the check.
std::int32_t __cdecl onConnect(void* context) {
    auto* r = static_cast<Recorder*>(QVKP_QueryUserData(context));
    if (r != nullptr) {
        std::lock_guard<std::mutex> lock(r->mutex);
        r->threads.push_back(GetCurrentThreadId());
        ++r->connects;
    }
    return 0;
}

std::int32_t __cdecl onDisconnect(void* context) {
    auto* r = static_cast<Recorder*>(QVKP_QueryUserData(context));
    if (r != nullptr) ++r->disconnects;
    return 0;
}

// Records one delivery. It counts itself in, holds if the test asks for it, stores the text and
// counts itself out last, so when inside is back at 0 every callback that entered has also stored
// its text.
std::int32_t __cdecl onSettings(std::uint32_t, void* userData, const char* text) {
    auto* r = static_cast<Recorder*>(userData);
    ++r->entered;
    const int now = ++r->inside;
    int seen = r->mostInside;
    // Raises the maximum without a lock. A failed exchange reloads seen and the comparison runs
    // again: if this thread entered as number 1 and another has already stored 2, the loop ends
    // and the 2 stays.
    while (now > seen && !r->mostInside.compare_exchange_weak(seen, now)) {}
    // Both holds come before the lock is taken, so a callback that waits here does not block
    // count() or the other callbacks.
    if (r->holdMilliseconds) Sleep(r->holdMilliseconds);
    // Tests mostInside rather than inside, so once two callbacks have met, every later one passes
    // without waiting.
    if (r->holdUntilOverlap) testing_support::WaitUntil([r] { return r->mostInside >= 2; }, kOverlapBoundMs);
    {
        std::lock_guard<std::mutex> lock(r->mutex);
        // A null text is stored as an empty optional, which stays different from an empty string.
        r->texts.push_back(text ? std::optional<std::string>(text) : std::nullopt);
        r->threads.push_back(GetCurrentThreadId());
    }
    --r->inside;
    return 0;
}

// A settings callback that tries to close the context it is running for. It takes the handle from
// the recorder, because the callback itself is given only the user data.
std::int32_t __cdecl closeOwnContext(std::uint32_t, void* userData, const char*) {
    auto* r = static_cast<Recorder*>(userData);
    r->closeFromCallback = QVKP_UninitializeScanningPlatformContext(r->context);
    return 0;
}

class KpapiContext : public StateDirectoryTest {
protected:
    void TearDown() override {
        // A test that closes the context itself sets context_ to null, otherwise it would be
        // closed a second time here.
        if (context_ != nullptr) QVKP_UninitializeScanningPlatformContext(context_);
        StateDirectoryTest::TearDown();
    }

    // Brings a context to the state most tests start from: opened, callback registered, names
    // subscribed. The record sizes 24, 12 and 8 are written out and fit four-byte pointers: 12 is
    // a size field and two pointers.
    void open(Recorder& recorder, const std::vector<std::string>& names,
              QVKP_SettingsChangedCallback callback = onSettings) {
        QVKP_Parameters params{24, 2, kQVKPAsyncOption, &recorder, onConnect, onDisconnect};
        ASSERT_EQ(QVKP_InitializeScanningPlatformContext(&params, &context_), 0);
        // Stored before the callback is registered, so a callback that uses the handle never finds
        // it null.
        recorder.context = context_;
        QVKP_SettingsCallbackCommand registration{12, callback, &recorder};
        ASSERT_EQ(QVKP_ExecuteCommand(context_, 4, &registration, 12), 0);
        const std::string text = json{{"sub", names}}.dump();
        QVKP_SubscribeCommand subscribe{8, text.c_str()};
        ASSERT_EQ(QVKP_ExecuteCommand(context_, 3, &subscribe, 8), 0);
    }

    // Places a file in the state directory, where the platform picks it up and delivers it to the
    // callback.
    void drop(const std::string& name, const std::string& content) {
        // Written under another name first, as kpapictl does.
        const std::wstring temporary = file((L"tmp-" + qv::base::Utf8ToUtf16Replacing(name)).c_str());
        ASSERT_TRUE(standin::replaceFile(temporary, content));
        // The move makes the finished content appear under its final name in one step, so the
        // platform cannot read half a file. MoveFileW fails if the name is still present, so each
        // drop in a test uses its own name.
        ASSERT_TRUE(MoveFileW(temporary.c_str(), file(qv::base::Utf8ToUtf16Replacing(name).c_str()).c_str()));
    }

    Recorder recorder_;  // outlives the context, which TearDown closes
    void* context_ = nullptr;
};

}  // namespace

TEST_F(KpapiContext, ParameterRecordIsChecked) {
    Recorder recorder;
    struct Case {
        std::uint32_t size, version;
        bool accepted;
    };
    // Each refused row is wrong in one value only. Sizes 23 and 25 and versions 1 and 3 lie
    // directly beside the accepted 24 and 2, so a check for "at least" or "at most" would fail
    // here.
    for (const Case& c : {Case{23, 2, false}, Case{25, 2, false}, Case{0, 2, false}, Case{24, 1, false},
                          Case{24, 3, false}, Case{24, 2, true}}) {
        QVKP_Parameters params{c.size, c.version, kQVKPAsyncOption, &recorder, nullptr, nullptr};
        void* context = nullptr;
        const std::int32_t status = QVKP_InitializeScanningPlatformContext(&params, &context);
        EXPECT_EQ(status == 0, c.accepted) << c.size << "/" << c.version;
        EXPECT_EQ(context != nullptr, c.accepted);
        if (context) {
            EXPECT_EQ(QVKP_QueryUserData(context), &recorder);
            EXPECT_EQ(QVKP_UninitializeScanningPlatformContext(context), 0);
            EXPECT_NE(QVKP_UninitializeScanningPlatformContext(context), 0) << "closed twice";
            EXPECT_EQ(QVKP_QueryUserData(context), nullptr) << "a closed handle is unknown";
        }
    }
    QVKP_Parameters params{24, 2, kQVKPAsyncOption, &recorder, nullptr, nullptr};
    // The record is good this time, but there is nowhere to put the handle.
    EXPECT_NE(QVKP_InitializeScanningPlatformContext(&params, nullptr), 0);
    // Only the one accepted row opened a context; none of the refused calls may log an opening.
    EXPECT_EQ(events("context-open").size(), 1u);
    EXPECT_EQ(events("context-open")[0].value("options", std::string()), "ASYNC=1");
}

TEST_F(KpapiContext, CommandsCheckTheirRecords) {
    Recorder& recorder = recorder_;
    open(recorder, {"a"});
    const char* good = "{\"sub\":[\"b\"]}";
    const char* noArray = "{\"sub\":\"b\"}";
    const char* notJson = "{\"sub\":[";
    const char* badItem = "{\"sub\":[1]}";
    // The first field of each record states its own size. The variants with a wrong size, text or
    // pointer differ from the good record in just that value.
    QVKP_SubscribeCommand sub{8, good}, subBadSize{9, good}, subNoArray{8, noArray}, subNotJson{8, notJson},
        subBadItem{8, badItem}, subNull{8, nullptr};
    QVKP_SettingsCallbackCommand cb{12, onSettings, &recorder}, cbNull{12, nullptr, &recorder},
        cbBadSize{16, onSettings, &recorder};
    QVKP_NotifyCommand notify{16, "{\"rl\":\"x\",\"rv\":{}}", 0, 0}, notifyBad{16, "nope", 0, 0},
        notifyBadSize{12, "{}", 0, 0};
    struct Case {
        const char* what;
        void* context;
        std::uint32_t code;
        const void* record;
        std::uint32_t size;
        bool accepted;
    };
    constexpr std::uint32_t kUnknownCommand = 5;  // between the callback and notify commands
    // Each refused row departs from an accepted one in a single respect. The size is checked
    // twice, as the argument and as the record's first field, so each of them has a row where it
    // alone is wrong.
    const Case cases[] = {
        {"subscribe", context_, kQVKPCommandSubscribe, &sub, 8, true},
        {"null context", nullptr, kQVKPCommandSubscribe, &sub, 8, false},
        {"unknown context", reinterpret_cast<void*>(0x1234), kQVKPCommandSubscribe, &sub, 8, false},
        {"unknown code", context_, kUnknownCommand, &sub, 8, false},
        {"null record", context_, kQVKPCommandSubscribe, nullptr, 8, false},
        {"size argument differs", context_, kQVKPCommandSubscribe, &sub, 12, false},
        {"size field differs", context_, kQVKPCommandSubscribe, &subBadSize, 8, false},
        {"sub not an array", context_, kQVKPCommandSubscribe, &subNoArray, 8, false},
        {"not JSON", context_, kQVKPCommandSubscribe, &subNotJson, 8, false},
        {"name not a string", context_, kQVKPCommandSubscribe, &subBadItem, 8, false},
        {"null text", context_, kQVKPCommandSubscribe, &subNull, 8, false},
        {"callback", context_, kQVKPCommandSetSettingsCallback, &cb, 12, true},
        {"null callback", context_, kQVKPCommandSetSettingsCallback, &cbNull, 12, false},
        {"callback record size", context_, kQVKPCommandSetSettingsCallback, &cb, 8, false},
        {"callback size field differs", context_, kQVKPCommandSetSettingsCallback, &cbBadSize, 12, false},
        {"notification", context_, kQVKPCommandNotify, &notify, 16, true},
        {"notification not JSON", context_, kQVKPCommandNotify, &notifyBad, 16, false},
        {"notification size", context_, kQVKPCommandNotify, &notify, 12, false},
        {"notification size field differs", context_, kQVKPCommandNotify, &notifyBadSize, 16, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVKP_ExecuteCommand(c.context, c.code, c.record, c.size) == 0, c.accepted) << c.what;

    const auto sent = events("notification");
    // The refused notifications must leave no event, so only the accepted row is found here.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["text"], "{\"rl\":\"x\",\"rv\":{}}");
    const auto subscriptions = events("subscribe");
    // The first subscription is the one made by open, with "a"; the second comes from the accepted
    // row and carries "b".
    ASSERT_EQ(subscriptions.size(), 2u);
    EXPECT_EQ(subscriptions[1]["names"], json::array({"b"}));

    // The codes of the subscribe, callback and notify commands. Each gets a status of its own, 43,
    // 44 and 47, so an answer injected for one command cannot pass for another's.
    for (std::uint32_t code : {3u, 4u, 7u}) {
        writeControl({{"kpapi", {{"status", {{"ExecuteCommand." + std::to_string(code), 40 + code}}}}}});
        // The records and sizes are those accepted above, so the status can only come from the
        // control file.
        const void* record = code == 3   ? static_cast<const void*>(&sub)
                             : code == 4 ? static_cast<const void*>(&cb)
                                         : &notify;
        EXPECT_EQ(QVKP_ExecuteCommand(context_, code, record,
                                      code == 3   ? 8
                                      : code == 4 ? 12
                                                  : 16),
                  static_cast<std::int32_t>(40 + code));
    }
}

TEST_F(KpapiContext, EachEventOfAContextNamesItAndWhatItWasGiven) {
    Recorder& recorder = recorder_;
    open(recorder, {"a"});
    QVKP_NotifyCommand notify{16, "{\"rl\":\"x\",\"rv\":1}", 0, 0};
    ASSERT_EQ(QVKP_ExecuteCommand(context_, kQVKPCommandNotify, &notify, 16), 0);
    // Kept as a number because context_ is cleared before the events are compared.
    const auto handle = reinterpret_cast<std::uintptr_t>(context_);
    ASSERT_EQ(QVKP_UninitializeScanningPlatformContext(context_), 0);
    context_ = nullptr;

    // The first three events come from open, the last two from the calls above. The fields that
    // all events share are merged in further down.
    json expected[] = {
        {{"event", "context-open"}, {"options", "ASYNC=1"}, {"deliveryThreads", 4}},
        {{"event", "set-callback"}, {"userData", reinterpret_cast<std::uintptr_t>(&recorder)}},
        {{"event", "subscribe"}, {"text", "{\"sub\":[\"a\"]}"}, {"names", {"a"}}},
        {{"event", "notification"}, {"text", "{\"rl\":\"x\",\"rv\":1}"}, {"reserved", {0, 0}}},
        {{"event", "context-close"}},
    };
    const auto recorded = events("");
    ASSERT_EQ(recorded.size(), std::size(expected)) << json(recorded).dump();
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        // The thread id is that of the test: these events are written by the thread that made the
        // call, not by a platform thread.
        expected[i].update(
            {{"context", handle}, {"src", "kpapi"}, {"pid", GetCurrentProcessId()}, {"tid", GetCurrentThreadId()}});
        // Compares whole objects, so a field too many fails as well as a missing or wrong one.
        EXPECT_EQ(recorded[i], expected[i]);
    }
}

TEST_F(KpapiContext, InjectedInitializationStatusOpensNoContext) {
    writeControl({{"kpapi", {{"status", {{"InitializeScanningPlatformContext", 77}}}}}});
    Recorder recorder;
    QVKP_Parameters params{24, 2, kQVKPAsyncOption, &recorder, onConnect, nullptr};
    void* context = nullptr;
    EXPECT_EQ(QVKP_InitializeScanningPlatformContext(&params, &context), 77);
    EXPECT_EQ(context, nullptr);
    // That something does not happen cannot be waited for, so the test gives a wrongly started
    // connect callback time to arrive.
    Sleep(300);
    EXPECT_EQ(recorder.connects, 0);
}

TEST_F(KpapiContext, ConnectAndChangesArriveOnPlatformThreads) {
    Recorder& recorder = recorder_;
    open(recorder, {"kp.prop.kiv.isolation.en", "kp.prop.kiv.isolation.domains"});
    // The connect callback comes without any action by the test, some time after the context is
    // opened.
    ASSERT_TRUE(waitFor([&] { return recorder.connects == 1; }));

    ASSERT_EQ(QVKP_SetSettingInt("kp.prop.kiv.isolation.en", 1), 0);
    // Waits for each delivery before the next change, so that texts[0] and texts[1] surely belong
    // to the first and the second one.
    ASSERT_TRUE(waitFor([&] { return recorder.count() == 1; }));
    ASSERT_EQ(QVKP_SetSettingInt("kp.prop.kiv.isolation.en", 1), 0);  // unchanged: no notification
    ASSERT_EQ(QVKP_SetSettingInt("kp.other", 5), 0);                  // not subscribed
    // Same name, but now a text instead of a number, which must count as a change and keep its
    // type in the JSON.
    ASSERT_EQ(QVKP_SetSettingString("kp.prop.kiv.isolation.en", L"on"), 0);
    ASSERT_TRUE(waitFor([&] { return recorder.count() == 2; }));
    // Time for a delivery that should not come: the unchanged write and the one to an unsubscribed
    // name would raise the count above 2.
    Sleep(400);
    std::lock_guard<std::mutex> lock(recorder.mutex);
    ASSERT_EQ(recorder.texts.size(), 2u);
    EXPECT_EQ(recorder.texts[0], std::optional<std::string>("{\"kp.prop.kiv.isolation.en\":1}"));
    EXPECT_EQ(recorder.texts[1], std::optional<std::string>("{\"kp.prop.kiv.isolation.en\":\"on\"}"));
    // Covers the connect callback too, which stores its thread in the same list.
    for (DWORD thread : recorder.threads) EXPECT_NE(thread, GetCurrentThreadId());
}

TEST_F(KpapiContext, ChangesByAnotherProcessAreNoticed) {
    Recorder& recorder = recorder_;
    open(recorder, {"kp.prop.kiv.isolation.domains"});
    // The tool runs as a process of its own, so the change reaches this context only through the
    // shared state. The input has a space after the comma and the delivered text has none: the
    // value is parsed and written again, not passed on as typed.
    const auto result =
        standin_test::runCtl({"set-json", "kp.prop.kiv.isolation.domains", "[\"a.com\", \"b\u00e9.org\"]"});
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    ASSERT_TRUE(waitFor([&] { return recorder.count() == 1; }));
    std::lock_guard<std::mutex> lock(recorder.mutex);
    EXPECT_EQ(recorder.texts[0],
              std::optional<std::string>("{\"kp.prop.kiv.isolation.domains\":[\"a.com\",\"b\u00e9.org\"]}"));
}

TEST_F(KpapiContext, RawTextsReachTheCallbackVerbatim) {
    Recorder& recorder = recorder_;
    // No names are subscribed: raw texts are delivered whatever the subscription says.
    open(recorder, {});
    // A little over one mebibyte of text, which would expose a fixed buffer on the way.
    const std::string huge = "{\"k\":\"" + std::string(1 << 20, 'x') + "\"}";
    // Brackets nested 5000 deep, which a recursive parser could fail on. The text has to arrive
    // unparsed.
    const std::string nested = std::string(5000, '[') + std::string(5000, ']');
    const std::vector<std::optional<std::string>> texts = {
        std::string("{\"a\":"), std::string("[1,2,3]"), std::string("{} trailing"), std::nullopt, huge, nested,
        std::string("")};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        char name[32];
        // The ending chooses the kind of delivery: ".txt" passes the file's content, ".null" a
        // null pointer. The last text is empty, so an empty file must arrive as an empty string
        // and not as null.
        std::snprintf(name, sizeof name, "notify-%03u%s", static_cast<unsigned>(i), texts[i] ? ".txt" : ".null");
        drop(name, texts[i].value_or(""));
    }
    ASSERT_TRUE(waitFor([&] { return recorder.count() == texts.size(); }));
    std::lock_guard<std::mutex> lock(recorder.mutex);
    std::vector<std::optional<std::string>> seen = recorder.texts;
    // Looks for each text anywhere in the list, since deliveries on several threads may finish in
    // any order. All seven texts differ, so with a count of seven each has arrived exactly once.
    for (const auto& text : texts) EXPECT_NE(std::find(seen.begin(), seen.end(), text), seen.end());
}

TEST_F(KpapiContext, ControlToolInjectsNotificationsAndConnectionEvents) {
    Recorder& recorder = recorder_;
    open(recorder, {});
    // The context's own connect must be in before the tool injects another, so that a count of 2
    // below means one of each.
    ASSERT_TRUE(waitFor([&] { return recorder.connects == 1; }));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"notify-raw", "[\"not\",\"an\",\"object\"]"},
                                                 {"notify-null"},
                                                 {"disconnect"},
                                                 {"connect"}})
        ASSERT_EQ(standin_test::runCtl(args).exitCode, 0u) << args[0];
    // All four effects are awaited together, because nothing fixes the order in which they arrive.
    ASSERT_TRUE(waitFor([&] { return recorder.count() == 2 && recorder.disconnects == 1 && recorder.connects == 2; }));
    std::lock_guard<std::mutex> lock(recorder.mutex);
    EXPECT_NE(std::find(recorder.texts.begin(), recorder.texts.end(),
                        std::optional<std::string>("[\"not\",\"an\",\"object\"]")),
              recorder.texts.end());
    EXPECT_NE(std::find(recorder.texts.begin(), recorder.texts.end(), std::nullopt), recorder.texts.end());
}

TEST_F(KpapiContext, DeliveriesOverlap) {
    Recorder& recorder = recorder_;
    // Set before open, since callback threads read it without a lock.
    recorder.holdUntilOverlap = true;
    open(recorder, {});
    KpapiStandinCounters before{};
    ASSERT_TRUE(readKpapiStandinCounters(before));
    for (int i = 0; i < 6; ++i) drop("notify-overlap-" + std::to_string(i), "{\"n\":" + std::to_string(i) + "}");
    // If only one thread delivered, the first callback would hold for the full ten seconds and
    // mostInside would stay at 1.
    ASSERT_TRUE(waitFor([&] { return recorder.count() == 6; }));
    EXPECT_GE(recorder.mostInside, 2) << "several platform threads deliver at once";
    KpapiStandinCounters after{};
    ASSERT_TRUE(readKpapiStandinCounters(after));
    EXPECT_GE(after.maxCallbacksInFlight, 2);
    EXPECT_EQ(after.callbacksInFlight, 0);
}

TEST_F(KpapiContext, NoCallbackAfterUninitializeReturns) {
    Recorder& recorder = recorder_;
    // The close comes while the first callbacks run and the rest wait in the queue: taking up all
    // twenty before it would need the test's thread to stall for five seconds.
    recorder.holdMilliseconds = 1000;
    open(recorder, {});
    for (int i = 0; i < 20; ++i) drop("notify-late-" + std::to_string(100 + i), "{}");
    // Closing is only worth testing while a callback is running, so the test waits until one is
    // inside.
    ASSERT_TRUE(waitFor([&] { return recorder.inside > 0; }));
    ASSERT_EQ(QVKP_UninitializeScanningPlatformContext(context_), 0);
    // The old value is kept for the lookup at the end, while clearing context_ stops TearDown from
    // closing it again.
    void* closed = context_;
    context_ = nullptr;
    EXPECT_EQ(recorder.inside, 0) << "running callbacks finished before the close returned";
    // Read after the close has returned, when no callback should be able to raise it any more. It
    // is the reference for the comparison below.
    const int entered = recorder.entered;
    EXPECT_LT(entered, 20) << "queued deliveries were dropped";
    // Both triggers are tried after the close, a dropped text and a changed setting, and the pause
    // gives a late delivery time to show itself.
    drop("notify-after-close", "{}");
    ASSERT_EQ(QVKP_SetSettingInt("x", 1), 0);
    Sleep(700);
    EXPECT_EQ(recorder.entered, entered);
    EXPECT_EQ(QVKP_QueryUserData(closed), nullptr);
    EXPECT_EQ(events("context-close").size(), 1u);
}

TEST_F(KpapiContext, ClosingFromItsOwnCallbackIsRefusedNotDeadlocked) {
    Recorder& recorder = recorder_;
    open(recorder, {}, closeOwnContext);
    drop("notify-close", "{}");
    // The value changes only when the close inside the callback has returned, so a deadlock would
    // show as a wait that runs out.
    ASSERT_TRUE(waitFor([&] { return recorder.closeFromCallback != -1; }));
    EXPECT_NE(recorder.closeFromCallback, 0);
    // The refused close must leave the context usable. TearDown then closes it from the test's
    // thread, outside any callback.
    EXPECT_EQ(QVKP_QueryUserData(context_), &recorder) << "still open";
}
