#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "settings/SettingsMap.h"

namespace lm {

// Adds the leaves of `value` to `settings` under dotted names below `prefix`: members of objects
// are followed (in the JSON library's ascending member order), anything else — arrays included —
// is stored whole. A name already present keeps its first value. Recurses once per object level,
// so `value` must be of bounded depth (parseJsonText guarantees it).
void flattenSettings(std::string prefix, const nlohmann::json& value, SettingsMap& settings);

}  // namespace lm
