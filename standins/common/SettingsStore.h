#pragma once
// The settings platform stand-in's persistent store in a state directory:
//   settings.json      one JSON object, setting name -> JSON value
//   raw-settings.json  one JSON object, setting name -> a text handed out as is by
//                      QVKP_QuerySettingValue (for texts that are not valid JSON)
// Every change is a locked read-modify-write with an atomic file replacement, so that several
// processes (hosts, tests, kpapictl) can share one directory.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace standin {

class SettingsStore {
public:
    explicit SettingsStore(std::wstring directory);

    struct Contents {
        nlohmann::json values = nlohmann::json::object();
        nlohmann::json raw = nlohmann::json::object();
        bool readable = true;  // false: a file exists but does not hold a JSON object
    };

    Contents load() const;
    // Each returns false when the store cannot be read or written; an unreadable file is never
    // overwritten, so a hand-edited file with a typo is not silently lost.
    bool set(const std::string& name, const nlohmann::json& value);
    bool setRaw(const std::string& name, const std::string& text);
    bool erase(const std::string& name);

    std::wstring settingsPath() const;
    std::wstring rawPath() const;

private:
    Contents loadUnlocked() const;
    bool save(const Contents& contents) const;

    std::wstring directory_;
};

// The text QVKP_QuerySettingValue hands out for `name`: the raw text when one is stored, else
// the compact JSON of the value.
std::optional<std::string> settingText(const SettingsStore::Contents& contents, const std::string& name);

// Compact JSON that never throws on invalid UTF-8 (replaced by U+FFFD).
std::string compactJson(const nlohmann::json& value);

}  // namespace standin
