#pragma once
// The JSON library's own message for a text it rejects, which the settings' log lines carry after
// their own words; "(accepted) <value>" for a text it takes.
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

namespace settings_tests {

inline std::string libraryError(const std::string& text) {
    try {
        const nlohmann::json accepted = nlohmann::json::parse(text, nullptr, true, false);
        return "(accepted) " + accepted.dump();
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace settings_tests
