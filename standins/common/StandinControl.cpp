/*
 * Looks up settings in control.json and falls back to a default when the file, a section or a
 * value is absent or of the wrong type. loadControl hands back an object in every case, so both
 * lookups can call find on it directly. injectedStatus loads the file itself, while controlInteger
 * works on an object the caller already holds.
 */
#include "standins/common/StandinControl.h"

#include "standins/common/StandinFiles.h"

namespace standin {

nlohmann::json loadControl(const std::wstring& directory) {
    const auto text = readWholeFile(joinPath(directory, L"control.json"));
    if (!text) return nlohmann::json::object();
    // With exceptions off, a syntax error yields a discarded value, which is no object and so
    // becomes {} below.
    nlohmann::json control = nlohmann::json::parse(*text, nullptr, false);
    return control.is_object() ? control : nlohmann::json::object();
}

std::int32_t injectedStatus(const std::wstring& directory, const char* section, const std::string& key) {
    const nlohmann::json control = loadControl(directory);
    auto part = control.find(section);
    if (part == control.end() || !part->is_object()) return 0;
    auto statuses = part->find("status");
    if (statuses == part->end() || !statuses->is_object()) return 0;
    auto status = statuses->find(key);
    if (status == statuses->end() || !status->is_number_integer()) return 0;
    return static_cast<std::int32_t>(status->get<std::int64_t>());
}

std::int64_t controlInteger(const nlohmann::json& control, const char* section, const char* key,
                            std::int64_t fallback) {
    auto part = control.find(section);
    if (part == control.end() || !part->is_object()) return fallback;
    auto value = part->find(key);
    if (value == part->end() || !value->is_number_integer()) return fallback;
    return value->get<std::int64_t>();
}

}  // namespace standin
