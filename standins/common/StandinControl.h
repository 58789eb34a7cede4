#pragma once
// The control file control.json of a state directory: fault injection and behaviour switches
// of the stand-ins, read afresh on every call that consults it. Layout in standins/README.md.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace standin {

// The whole file as a JSON object; empty when absent or not valid JSON.
nlohmann::json loadControl(const std::wstring& directory);

// control[section]["status"][key] when it is an integer, else 0.
std::int32_t injectedStatus(const std::wstring& directory, const char* section, const std::string& key);

// control[section][key] as an integer, or `fallback`.
std::int64_t controlInteger(const nlohmann::json& control, const char* section, const char* key, std::int64_t fallback);

}  // namespace standin
