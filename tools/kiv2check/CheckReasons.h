#pragma once
// Why an installation would fail the plug-in, from the check's facts: one text a reason, the
// libraries' first, then the plug-in's imports, then the log's. Empty when the check passes.
#include <nlohmann/json.hpp>

namespace qv::tools {

nlohmann::json CheckReasons(const nlohmann::json& facts);

}  // namespace qv::tools
