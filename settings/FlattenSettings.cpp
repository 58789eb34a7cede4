#include "settings/FlattenSettings.h"

namespace lm {

void flattenSettings(std::string prefix, const nlohmann::json& value, SettingsMap& settings) {
    if (!value.is_object()) {
        // emplace leaves an existing entry alone: the first path to a name wins.
        settings.emplace(std::move(prefix), value);
        return;
    }
    if (!prefix.empty()) prefix += '.';
    for (auto member = value.begin(); member != value.end(); ++member)
        flattenSettings(prefix + member.key(), member.value(), settings);
}

}  // namespace lm
