// The settings platform stand-in's getters and setters: what they hand out, what they store,
// their statuses for bad input and injected faults, and the count of blocks not given back.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "platform/KPApi.h"
#include "standins/common/SettingsStore.h"
#include "standins/common/StandinFiles.h"
#include "standins/probe/KpapiStandinProbe.h"
#include "standins/tests/StandinTestSupport.h"
#include "tests/support/TestFiles.h"

using nlohmann::json;
using standin_test::StateDirectoryTest;

namespace {

// Tests compare this count with one taken earlier in the same test, never with zero, so blocks
// still held from elsewhere in the process do not disturb them.
LONG liveBlocks() {
    KpapiStandinCounters counters{};
    EXPECT_TRUE(readKpapiStandinCounters(counters));
    return counters.liveBlocks;
}

LONG badFrees() {
    KpapiStandinCounters counters{};
    EXPECT_TRUE(readKpapiStandinCounters(counters));
    return counters.badFrees;
}

class KpapiSettings : public StateDirectoryTest {
protected:
    // Writes straight through the store class, so the getters are tested without relying on the
    // platform's own setters. A failed ASSERT leaves only this helper; the calling test is marked
    // failed but goes on.
    void store(const std::string& name, const json& value) {
        ASSERT_TRUE(standin::SettingsStore(state()).set(name, value));
    }
};

}  // namespace

TEST_F(KpapiSettings, GettersHandOutStoredValues) {
    store("int", -7);
    store("big", 4294967297ull);  // low 32 bits: 1
    // The literal is split because a hex escape takes every hex digit that follows it: written in
    // one piece, the final "e" would be read as part of the escape \x9F.
    store("text", "Gr\xC3\xBC\xC3\x9F"
                  "e");
    store("list", json::array({"a.com", "b\xC3\xA9.example", ""}));
    store("empty", json::array());
    store("object", json{{"b", 1}, {"a", json::array({true, nullptr})}});
    // This text is not JSON, so it cannot be stored as a json value; the query further down must
    // hand it back character for character.
    ASSERT_TRUE(standin::SettingsStore(state()).setRaw("raw", "{not json]"));
    const LONG before = liveBlocks();

    std::int32_t number = 0;
    EXPECT_EQ(QVKP_GetSettingInt("int", &number), 0);
    EXPECT_EQ(number, -7);
    // A stored integer wider than 32 bits is not an error: 4294967297 is 0x100000001, and the
    // getter hands out its low half, 0x00000001.
    EXPECT_EQ(QVKP_GetSettingInt("big", &number), 0);
    EXPECT_EQ(number, 1);

    wchar_t* text = nullptr;
    ASSERT_EQ(QVKP_GetSettingString("text", &text), 0);
    EXPECT_STREQ(text, L"Gr\u00FC\u00DFe");
    EXPECT_EQ(QVKP_FreeMemory(0, text), 0);

    void* block = nullptr;
    ASSERT_EQ(QVKP_GetSettingMultiString("list", &block), 0);
    ASSERT_EQ(QVKP_MultiStringCount(block), 3u);
    EXPECT_STREQ(QVKP_MultiStringText(block, 0), L"a.com");
    EXPECT_STREQ(QVKP_MultiStringText(block, 1), L"b\u00E9.example");
    // The last item is an empty string. It has to be counted and readable like the others, which a
    // list that ends at the first empty string could not offer.
    EXPECT_STREQ(QVKP_MultiStringText(block, 2), L"");
    EXPECT_EQ(liveBlocks(), before + 1) << "header, pointers and texts are one block";
    EXPECT_EQ(QVKP_FreeMemory(0, block), 0);
    ASSERT_EQ(QVKP_GetSettingMultiString("empty", &block), 0);
    EXPECT_EQ(QVKP_MultiStringCount(block), 0u);
    EXPECT_EQ(QVKP_FreeMemory(0, block), 0);

    struct Query {
        const char* name;
        const char* text;
    };
    // The query returns the stored value as compact JSON text, whatever its type. The object was
    // stored with "b" first and comes back with "a" first, because nlohmann::json keeps object
    // keys sorted.
    for (const Query& q : {Query{"object", "{\"a\":[true,null],\"b\":1}"}, Query{"int", "-7"},
                           Query{"raw", "{not json]"}, Query{"list", "[\"a.com\",\"b\xC3\xA9.example\",\"\"]"}}) {
        char* value = nullptr;
        ASSERT_EQ(QVKP_QuerySettingValue(q.name, &value), 0) << q.name;
        EXPECT_STREQ(value, q.text);
        EXPECT_EQ(QVKP_FreeMemory(0, value), 0);
    }
    // Each block handed out above was freed exactly once, so the count is back at its starting
    // value.
    EXPECT_EQ(liveBlocks(), before);
}

TEST_F(KpapiSettings, MissingAndMistypedSettingsAreStatusesAndHandOutNothing) {
    store("text", "x");
    store("int", 3);
    store("mixed", json::array({"a", 1}));
    store("fraction", 0.5);
    const LONG before = liveBlocks();
    // The 42 and the null pointers below are markers: if a failing call wrote to its output, the
    // checks at the end would see the change.
    std::int32_t number = 42;
    wchar_t* text = nullptr;
    void* block = nullptr;
    char* value = nullptr;
    EXPECT_NE(QVKP_GetSettingInt("absent", &number), 0);
    EXPECT_NE(QVKP_GetSettingInt("text", &number), 0);
    // 0.5 is a number but not an integer, and it is refused rather than cut to 0.
    EXPECT_NE(QVKP_GetSettingInt("fraction", &number), 0);
    EXPECT_EQ(number, 42) << "a failed read leaves the value alone";
    EXPECT_NE(QVKP_GetSettingString("int", &text), 0);
    EXPECT_NE(QVKP_GetSettingString("absent", &text), 0);
    // One item that is not a string makes the whole list fail; the getter does not hand out the
    // part that would fit.
    EXPECT_NE(QVKP_GetSettingMultiString("mixed", &block), 0);
    EXPECT_NE(QVKP_GetSettingMultiString("text", &block), 0);
    EXPECT_NE(QVKP_QuerySettingValue("absent", &value), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(liveBlocks(), before);
}

TEST_F(KpapiSettings, NullArgumentsAreRefused) {
    std::int32_t number;
    wchar_t* text;
    void* block;
    char* value;
    // Each call passes exactly one null and is otherwise well formed, so a refusal can be traced
    // to that argument. The index printed on failure is the position in this list, counted from 0.
    const std::function<std::int32_t()> calls[] = {
        [&] { return QVKP_GetSettingInt(nullptr, &number); },
        [&] { return QVKP_GetSettingInt("n", nullptr); },
        [&] { return QVKP_GetSettingString(nullptr, &text); },
        [&] { return QVKP_GetSettingString("n", nullptr); },
        [&] { return QVKP_GetSettingMultiString(nullptr, &block); },
        [&] { return QVKP_GetSettingMultiString("n", nullptr); },
        [&] { return QVKP_QuerySettingValue(nullptr, &value); },
        [&] { return QVKP_QuerySettingValue("n", nullptr); },
        [&] { return QVKP_SetSettingInt(nullptr, 1); },
        [&] { return QVKP_SetSettingString(nullptr, L"x"); },
        [&] { return QVKP_SetSettingString("n", nullptr); },
        [&] { return QVKP_InitializeScanningPlatformContext(nullptr, &block); },
    };
    // With "n" stored as an integer, the integer getter and the query cannot fail merely because
    // the setting is absent; only the null output is left as the reason.
    store("n", 1);
    for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_NE(calls[i](), 0) << "call " << i;
}

TEST_F(KpapiSettings, SettersPersistInTheStateDirectory) {
    ASSERT_EQ(QVKP_SetSettingInt("kp.current_user.prop.kiv2.dns.isolation.en", 1), 0);
    ASSERT_EQ(QVKP_SetSettingString("kp.text", L"\u00E9t\u00E9"), 0);
    const json onDisk = json::parse(readText(L"settings.json"));
    // The whole file is compared, so an additional key would fail too. The wide text is stored as
    // UTF-8: U+00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(onDisk, (json{{"kp.current_user.prop.kiv2.dns.isolation.en", 1}, {"kp.text", "\xC3\xA9t\xC3\xA9"}}));

    // Another directory is another store; coming back finds the values again.
    const std::wstring first = state();
    const std::wstring second = first + L"-other";
    // The platform has already used the first directory in this process, so the failing read below
    // shows that a change of the variable takes effect on later calls.
    ASSERT_TRUE(SetEnvironmentVariableW(L"KIV_STANDIN_STATE", second.c_str()));
    std::int32_t number = 0;
    EXPECT_NE(QVKP_GetSettingInt("kp.current_user.prop.kiv2.dns.isolation.en", &number), 0);
    ASSERT_TRUE(SetEnvironmentVariableW(L"KIV_STANDIN_STATE", first.c_str()));
    // This sibling directory is not the one the fixture made, so the test removes it itself.
    testing_support::RemoveTree(second);
    EXPECT_EQ(QVKP_GetSettingInt("kp.current_user.prop.kiv2.dns.isolation.en", &number), 0);
    EXPECT_EQ(number, 1);
    // One event for each of the two setter calls; the reads, failed or not, add none of this kind.
    EXPECT_EQ(events("set").size(), 2u);
}

TEST_F(KpapiSettings, AnUnreadableStoreIsNeverOverwritten) {
    ASSERT_TRUE(standin::replaceFile(file(L"settings.json"), "{\"a\": 1,"));
    std::int32_t number;
    EXPECT_NE(QVKP_GetSettingInt("a", &number), 0);
    // The setter has to refuse here: writing a fresh file with only "a" in it would destroy
    // whatever the broken text still holds. The comparison below checks that the bytes are
    // unchanged.
    EXPECT_NE(QVKP_SetSettingInt("a", 2), 0);
    EXPECT_EQ(readText(L"settings.json"), "{\"a\": 1,");
}

TEST_F(KpapiSettings, FreeMemoryCountsWhatIsNotItsOwn) {
    store("text", "x");
    wchar_t* text = nullptr;
    ASSERT_EQ(QVKP_GetSettingString("text", &text), 0);
    // Taken while the text is still held, so this count includes it; that is why the end of the
    // test expects one less.
    const LONG live = liveBlocks();
    const LONG bad = badFrees();
    int local = 0;
    EXPECT_NE(QVKP_FreeMemory(0, nullptr), 0);
    EXPECT_NE(QVKP_FreeMemory(0, &local), 0);
    EXPECT_NE(QVKP_FreeMemory(1, text), 0) << "the first argument must be 0";
    EXPECT_EQ(liveBlocks(), live) << "a refused free keeps the block";
    EXPECT_EQ(QVKP_FreeMemory(0, text), 0);
    EXPECT_NE(QVKP_FreeMemory(0, text), 0) << "twice";
    EXPECT_EQ(liveBlocks(), live - 1);
    // The four refusals are the null pointer, the address of a local, the wrong first argument and
    // the second free of the same block.
    EXPECT_EQ(badFrees(), bad + 4);
}

TEST_F(KpapiSettings, InjectedStatusesAnswerInsteadOfTheStore) {
    store("n", 5);
    store("s", "x");
    store("m", json::array({"a"}));
    std::int32_t number = 0;
    wchar_t* text = nullptr;
    void* block = nullptr;
    char* value = nullptr;
    struct Fault {
        // The key the control file uses for the function, which is its name without the QVKP_
        // prefix.
        const char* name;
        std::function<std::int32_t()> call;
    };
    const Fault faults[] = {
        {"GetSettingInt", [&] { return QVKP_GetSettingInt("n", &number); }},
        {"GetSettingString", [&] { return QVKP_GetSettingString("s", &text); }},
        {"GetSettingMultiString", [&] { return QVKP_GetSettingMultiString("m", &block); }},
        {"QuerySettingValue", [&] { return QVKP_QuerySettingValue("n", &value); }},
        {"SetSettingInt", [&] { return QVKP_SetSettingInt("n", 6); }},
        {"SetSettingString", [&] { return QVKP_SetSettingString("s", L"y"); }},
        {"DelayLoadInitialize", [&] { return QVKP_DelayLoadInitialize(); }},
    };
    // Each function is called twice, first with the fault and then without it. The second call
    // must succeed, so a fault lasts only as long as the control file names it.
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // The nested braces build {"kpapi":{"status":{"GetSettingInt":4660}}} for the first fault,
        // 4660 being 0x1234.
        writeControl({{"kpapi", {{"status", {{fault.name, 0x1234}}}}}});
        EXPECT_EQ(fault.call(), 0x1234);
        writeControl(json::object());
        EXPECT_EQ(fault.call(), 0);
        // Only the getters fill these. They are freed and set back to null in each round, since a
        // pointer left over would be freed again in the next one.
        if (text) QVKP_FreeMemory(0, text);
        if (block) QVKP_FreeMemory(0, block);
        if (value) QVKP_FreeMemory(0, value);
        text = nullptr;
        block = nullptr;
        value = nullptr;
    }
    // The setters' calls leave 6 and "y", and "m" is untouched. The inner {"a"} becomes a
    // one-element array, because a json initializer list turns into an object only when all its
    // elements are pairs that start with a string.
    EXPECT_EQ(json::parse(readText(L"settings.json")), (json{{"n", 6}, {"s", "y"}, {"m", {"a"}}}));
}
