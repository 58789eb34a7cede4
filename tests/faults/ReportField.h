#pragma once
// A member of a fault host's report, or null when the report lacks it (a step that was not
// reached leaves its members out): reading a missing member of a const JSON object is undefined.
#include <nlohmann/json.hpp>

namespace fault_sweeps {

inline const nlohmann::json& ReportField(const nlohmann::json& object, const char* name) {
    static const nlohmann::json missing;
    if (!object.is_object()) return missing;
    const auto found = object.find(name);
    return found != object.end() ? *found : missing;
}

}  // namespace fault_sweeps
