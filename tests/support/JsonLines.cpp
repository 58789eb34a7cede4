/*
 * Reads the whole file at once, splits it at each '\n' and parses the pieces one by one, so a bad
 * line costs only itself.
 */
#include "tests/support/JsonLines.h"
#include "base/Text.h"

#include <gtest/gtest.h>

#include "tests/support/TestFiles.h"

namespace testing_support {
namespace {}  // namespace

std::vector<nlohmann::json> ReadJsonLines(const std::wstring& path) {
    std::vector<nlohmann::json> records;
    const std::string text = ReadWholeFile(path);
    std::size_t start = 0;
    // For "1\n2" only 1 is read: the second find gives npos, which ends the loop.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // The false turns exceptions off: a syntax error gives a discarded value instead.
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded()) {
            ADD_FAILURE() << qv::base::Utf16ToUtf8(path) << " holds a line that is not JSON: " << line;
            continue;
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace testing_support
