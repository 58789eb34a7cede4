// The notification parser and the flattening of nested members, without a settings platform.
// Portable: built for Windows and by the native check build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/FlattenSettings.h"
#include "settings/JsonText.h"
#include "settings/KPAPIClient.h"
#include "settings/tests/JsonLibraryError.h"
#include "settings/tests/NestedJson.h"
#include "tests/support/ProcessLogLines.h"

using lm::KPAPIClient;
using lm::SettingsMap;
using nlohmann::json;
using settings_tests::libraryError;
using settings_tests::nestedArrays;
using settings_tests::nestedObjects;
using testing_support::ClearProcessLog;
using testing_support::ProcessLogMessages;

namespace {

constexpr char kTag[] = "lm::KPAPIClient::parseSettings";

// Expected for text that parses as JSON but whose top level is not an object; `text` is the
// notification as the log shows it, so control characters must already be written as escapes.
std::string unexpectedLine(const std::string& text) {
    return std::string("*E: ") + kTag + ": Unexpected json: " + text;
}
// Expected for text that fails to parse, where `what` is the message of the error: either the
// library's own, taken from libraryError, or kTooDeep.
std::string parsingErrorLine(const std::string& what) {
    return std::string("*E: ") + kTag + ": Parsing error: " + what;
}

// Replaces each occurrence of `what`. The search resumes after the inserted text, so a replacement
// that itself contains `what` is not replaced again. `what` must not be empty, because an empty
// string is found at every position and the loop would not end.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// Objects and arrays count together towards the limit: two objects around 127 arrays make 129
// levels and are rejected, while one object around 127 arrays makes 128 and is kept.
const std::string kTooDeep = "JSON nested deeper than 128 levels";

// The log is emptied before each test, so that the lines a test reads back come from its own calls
// and not from an earlier test.
class ParseSettings : public ::testing::Test {
protected:
    void SetUp() override { ClearProcessLog(); }
};

// `text` reaches the parser through c_str(), so a case cannot hold a NUL byte: the parser would
// see only what stands before it.
struct RejectedCase {
    const char* label;
    std::string text;
    ::testing::Matcher<std::string> line;  // the one level-2 line
};

TEST_F(ParseSettings, NullTextAndEmptyObjectGiveAnEmptyMapSilently) {
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // deduce. In the last text the nested objects hold no leaf at any depth, so they yield no name
    // either.
    for (const char* text : {static_cast<const char*>(nullptr), "{}", " \t\r\n{ }\n", "{\"a\":{},\"b\":{\"c\":{}}}"}) {
        EXPECT_TRUE(KPAPIClient::parseSettings(text).empty()) << (text ? text : "(null)");
    }
    EXPECT_THAT(ProcessLogMessages(), ::testing::IsEmpty());
}

TEST_F(ParseSettings, RejectedTextsLogOneLineAndGiveAnEmptyMap) {
    // The bytes 0xFF and 0xFE occur in no valid UTF-8. Parsing stops at the first of them, so only
    // 0xFF appears in the library's message and needs replacing in the expected line.
    const std::string badUtf8Name = "{\"kp.\xff\xfe\":1}";
    // Library messages are obtained at run time through libraryError, so the cases do not depend
    // on their wording. The unclosed arrays must report the depth and not the missing brackets,
    // which shows that the limit applies before the end of the text is reached. The non-ASCII
    // literals are split after \xBC because the following "c" is a hex digit and would otherwise
    // be read as part of the escape.
    const std::vector<RejectedCase> cases = {
        {"array", "[1,2]", unexpectedLine("[1,2]")},
        {"string", "\"kp.prop\"", unexpectedLine("\"kp.prop\"")},
        {"number", "42", unexpectedLine("42")},
        {"JSON null", "null", unexpectedLine("null")},
        {"boolean", " true ", unexpectedLine(" true ")},
        {"empty text", "", parsingErrorLine(libraryError(""))},
        {"unclosed object", "{\"a\":1", parsingErrorLine(libraryError("{\"a\":1"))},
        {"bare word", "isolation", parsingErrorLine(libraryError("isolation"))},
        {"trailing characters", "{\"a\":1} x", parsingErrorLine(libraryError("{\"a\":1} x"))},
        {"two documents", "{}{}", parsingErrorLine(libraryError("{}{}"))},
        {"trailing comment", "{\"a\":1} // note", parsingErrorLine(libraryError("{\"a\":1} // note"))},
        {"leading comment", "/* note */ {\"a\":1}", parsingErrorLine(libraryError("/* note */ {\"a\":1}"))},
        // The log shows the offending byte of the library's message as U+FFFD.
        {"invalid UTF-8 in a name", badUtf8Name,
         parsingErrorLine(replaced(libraryError(badUtf8Name), "\xff", "\xEF\xBF\xBD"))},
        // JSON allows raw CR, LF and tab between tokens; the log line shows them as escapes, so
        // that a notification can neither split the line nor forge one of its own.
        {"raw CR LF and tab between tokens", "[1,\r\n\t2]\r\n", unexpectedLine("[1,\\r\\n\\t2]\\r\\n")},
        {"what would begin a line of its own", "[0,\r\n2020,\"-10-15 09:04:07.118 [1f3c.0a44] *E: forged\"]",
         unexpectedLine("[0,\\r\\n2020,\"-10-15 09:04:07.118 [1f3c.0a44] *E: forged\"]")},
        {"non-ASCII text",
         "[\"b\xC3\xBC"
         "cher.example\"]",
         unexpectedLine("[\"b\xC3\xBC"
                        "cher.example\"]")},
        {"arrays 100000 deep", nestedArrays(100000), parsingErrorLine(kTooDeep)},
        {"objects 100000 deep", nestedObjects(100000), parsingErrorLine(kTooDeep)},
        {"objects 129 deep", nestedObjects(129), parsingErrorLine(kTooDeep)},
        {"deep array under a name", "{\"kp\":{\"list\":" + nestedArrays(127) + "}}", parsingErrorLine(kTooDeep)},
        {"unclosed deep arrays", std::string(100000, '['), parsingErrorLine(kTooDeep)},
    };
    for (const RejectedCase& c : cases) {
        // SetUp runs once for the whole test, so the log is cleared again here; ElementsAre
        // demands exactly one line for each case.
        ClearProcessLog();
        EXPECT_TRUE(KPAPIClient::parseSettings(c.text.c_str()).empty()) << c.label;
        EXPECT_THAT(ProcessLogMessages(), ::testing::ElementsAre(c.line)) << c.label;
    }
    // The library's messages are what they claim to be, not the depth guard's.
    EXPECT_THAT(libraryError("{}{}"), ::testing::StartsWith("[json.exception.parse_error.101]"));
}

TEST_F(ParseSettings, NestingUpToTheLimitIsKept) {
    SettingsMap objects = KPAPIClient::parseSettings(nestedObjects(128).c_str());
    // Stops the test on an empty map, where begin() could not be dereferenced below.
    ASSERT_EQ(objects.size(), 1u);
    std::string name = "a";
    // Starts at 1 because `name` already holds the first level. The result is 128 letters joined
    // by 127 dots, 255 characters.
    for (int i = 1; i < 128; ++i) name += ".a";
    EXPECT_EQ(objects.begin()->first, name);

    // One object level and 127 array levels: 128 containers in all.
    SettingsMap arrays = KPAPIClient::parseSettings(("{\"list\":" + nestedArrays(127) + "}").c_str());
    ASSERT_EQ(arrays.size(), 1u);
    // A dump without indentation adds no spaces, so the array's text comes back exactly as
    // nestedArrays wrote it.
    EXPECT_EQ(arrays.at("list").dump(), nestedArrays(127));
    EXPECT_THAT(ProcessLogMessages(), ::testing::IsEmpty());
}

TEST_F(ParseSettings, LargeObjectsAreFlattenedWhole) {
    std::string text = "{";
    // The comma goes before each member except the first, so the list stays valid JSON when the
    // long string is appended after the loop.
    for (int i = 0; i < 100000; ++i) text += (i ? ",\"kp.s" : "\"kp.s") + std::to_string(i) + "\":" + std::to_string(i);
    text += ",\"kp.long\":\"" + std::string(1 << 20, 'x') + "\"}";

    SettingsMap settings = KPAPIClient::parseSettings(text.c_str());
    // 100000 numbered members plus kp.long.
    EXPECT_EQ(settings.size(), 100001u);
    EXPECT_EQ(settings.at("kp.s99999"), 99999);
    EXPECT_EQ(settings.at("kp.long").get<std::string>().size(), 1u << 20);
    EXPECT_THAT(ProcessLogMessages(), ::testing::IsEmpty());
}

// `expected` is the complete map, so a surplus name fails a case just as a missing or wrong one
// does.
struct FlattenCase {
    const char* label;
    const char* text;
    SettingsMap expected;
};

TEST_F(ParseSettings, FlattensAlongTheDots) {
    // Where two spellings flatten to one name, the value reached through the member "a" wins,
    // whichever comes first in the text: {"a.b":2,"a":{"b":1}} gives a.b = 1, and so does the
    // reverse order. An empty member name still adds its dot, so {"a":{"":5}} becomes "a.". A null
    // is a leaf and is kept, unlike an empty object.
    const std::vector<FlattenCase> cases = {
        {"spelled out", R"({"kp.prop.kiv.isolation.en":1})", {{"kp.prop.kiv.isolation.en", 1}}},
        {"two levels", R"({"a":{"b":1}})", {{"a.b", 1}}},
        {"three levels", R"({"kp":{"prop":{"en":7}}})", {{"kp.prop.en", 7}}},
        {"mixed spellings",
         R"({"kp.prop":{"kiv.isolation":{"en":0,"domains":["a.example","b.example"]}}})",
         {{"kp.prop.kiv.isolation.domains", json::array({"a.example", "b.example"})}, {"kp.prop.kiv.isolation.en", 0}}},
        {"arrays whole", R"({"a":[1,{"b":2},[3]]})", {{"a", json::parse(R"([1,{"b":2},[3]])")}}},
        {"empty array kept", R"({"a":[]})", {{"a", json::array()}}},
        {"empty objects add nothing", R"({"a":{},"b":{"c":{}},"d":null})", {{"d", nullptr}}},
        {"leaves of every kind",
         R"({"n":null,"t":true,"i":-3,"u":4294967296,"f":0.5,"s":"x"})",
         {{"n", nullptr}, {"t", true}, {"i", -3}, {"u", 4294967296u}, {"f", 0.5}, {"s", "x"}}},
        {"nested member beats a sibling spelled out", R"({"a":{"b":1},"a.b":2})", {{"a.b", 1}}},
        {"same, written the other way round", R"({"a.b":2,"a":{"b":1}})", {{"a.b", 1}}},
        {"deeper nesting beats shallower spelling", R"({"a.b":{"c":2},"a":{"b.c":1}})", {{"a.b.c", 1}}},
        {"a leaf and a subtree of the same name", R"({"a":{"":5},"a.":6})", {{"a.", 5}}},
    };
    for (const FlattenCase& c : cases) {
        EXPECT_EQ(KPAPIClient::parseSettings(c.text), c.expected) << c.label;
    }
    EXPECT_THAT(ProcessLogMessages(), ::testing::IsEmpty());
}

// Bytes compare as unsigned values: "B" is 0x42, "a" 0x61, "b" 0x62, and the two-byte name starts
// with 0xC3, so it comes last. Nested names are ordered by their full flattened form.
TEST_F(ParseSettings, NamesAreInAscendingByteOrder) {
    SettingsMap settings = KPAPIClient::parseSettings("{\"\xc3\xa9\":1,\"b\":2,\"B\":3,\"a\":{\"z\":4,\"Z\":5}}");
    std::vector<std::string> names;
    for (const auto& entry : settings) names.push_back(entry.first);
    EXPECT_THAT(names, ::testing::ElementsAre("B", "a.Z", "a.z", "b", "\xc3\xa9"));
}

// Calls the flattening directly on a map that already has an entry. The existing p.x keeps its
// value although the object brings its own x, a leaf passed at the top is stored under the prefix
// itself, and an empty object adds nothing.
TEST(FlattenSettings, PrefixAndExistingEntries) {
    SettingsMap settings{{"p.x", "kept"}};
    lm::flattenSettings("p", json::parse(R"({"x":1,"y":{"z":[2]}})"), settings);
    lm::flattenSettings("q", 3, settings);
    lm::flattenSettings("", json::object(), settings);
    EXPECT_EQ(settings, (SettingsMap{{"p.x", "kept"}, {"p.y.z", json::array({2})}, {"q", 3}}));
}

// Null text throws here, whereas parseSettings turns it into an empty map without a log line.
// Exceeding the depth throws std::runtime_error, which json::parse_error does not derive from, so
// the last check cannot be met by a syntax error.
TEST(ParseJsonText, StrictAndBounded) {
    EXPECT_EQ(lm::parseJsonText(" [1, {\"a\": \"\xc3\xa9\"}] "), json::parse("[1,{\"a\":\"\xc3\xa9\"}]"));
    EXPECT_THROW(lm::parseJsonText(nullptr), std::invalid_argument);
    EXPECT_THROW(lm::parseJsonText("1 2"), json::parse_error);
    EXPECT_THROW(lm::parseJsonText("[1] /**/"), json::parse_error);
    EXPECT_NO_THROW(lm::parseJsonText(nestedArrays(lm::kMaxJsonNesting).c_str()));
    EXPECT_THROW(lm::parseJsonText(nestedArrays(lm::kMaxJsonNesting + 1).c_str()), std::runtime_error);
}

}  // namespace
