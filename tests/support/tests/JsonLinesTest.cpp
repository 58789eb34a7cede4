// The one reader of the stand-ins' record files.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/JsonLines.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestFiles.h"

using nlohmann::json;
using testing_support::ReadJsonLines;
using testing_support::TemporaryFolder;
using testing_support::WriteFileAtomically;

namespace {

// A line counts as a record once its line feed is there. That is why {"a":1}\n{"b":2} gives one
// record: the second text would parse, but a reader cannot tell it from a line still being
// written.
TEST(JsonLines, CompleteLinesOnlyAndEmptyLinesPassedOver) {
    TemporaryFolder folder(L"qv-jsonlines");
    ASSERT_TRUE(folder.Created());
    const std::wstring file = folder.Path() + L"\\records.jsonl";
    const struct {
        const char* label;
        std::string text;
        std::vector<json> records;
    } cases[] = {
        {"two lines", "{\"a\":1}\n{\"b\":2}\n", {json{{"a", 1}}, json{{"b", 2}}}},
        {"CR LF ends", "{\"a\":1}\r\n[2]\r\n", {json{{"a", 1}}, json::array({2})}},
        {"empty lines", "\n{\"a\":1}\n\n\n", {json{{"a", 1}}}},
        {"the last line still being written", "{\"a\":1}\n{\"b\":", {json{{"a", 1}}}},
        {"a whole last line without its end", "{\"a\":1}\n{\"b\":2}", {json{{"a", 1}}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFileAtomically(file, c.text)) << c.label;
        EXPECT_EQ(ReadJsonLines(file), c.records) << c.label;
    }
    // A file that does not exist reads as no records and reports no test failure, so a reader may
    // look before the first write.
    EXPECT_TRUE(ReadJsonLines(folder.Path() + L"\\missing.jsonl").empty());
}

TEST(JsonLines, ACompleteLineThatIsNotJsonFailsTheTestAndIsLeftOut) {
    TemporaryFolder folder(L"qv-jsonlines");
    ASSERT_TRUE(folder.Created());
    const std::wstring file = folder.Path() + L"\\records.jsonl";
    // The bad line stands between two good ones to show that reading goes on after it.
    ASSERT_TRUE(WriteFileAtomically(file, "{\"a\":1}\n{oops\n{\"b\":2}\n"));
    std::vector<json> records;
    // The macro catches the failure reported inside it, so this test still passes; the variable is
    // declared outside so that the records can be compared afterwards.
    EXPECT_NONFATAL_FAILURE(records = ReadJsonLines(file), "holds a line that is not JSON: {oops");
    EXPECT_EQ(records, (std::vector<json>{json{{"a", 1}}, json{{"b", 2}}}));
}

}  // namespace
