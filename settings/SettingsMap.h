#pragma once
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace lm {

// Changed settings of one notification: dotted setting name -> JSON value, names in ascending
// byte order.
using SettingsMap = std::map<std::string, nlohmann::json>;

}  // namespace lm
