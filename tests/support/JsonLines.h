#pragma once
// The records of a JSON-lines file: one JSON value per line, as the stand-ins write them.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace testing_support {

// The file's records, oldest first; none if the file cannot be read. Only lines ended by '\n'
// count: the last one may still be being written by another thread or process. Empty lines are
// passed over. A complete line that is not JSON is the writer's fault: it is reported as a test
// failure naming the file and the line, and left out.
std::vector<nlohmann::json> ReadJsonLines(const std::wstring& path);

}  // namespace testing_support
