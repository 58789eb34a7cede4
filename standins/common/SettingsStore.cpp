/*
 * Keeps settings in two JSON files of one directory: parsed values in one, literal texts in the
 * other. Reads and changes take a StateLock on the directory first; a change then loads both
 * files, edits them in memory and writes both back. A literal text takes precedence over a value
 * of the same name when settingText looks a setting up.
 */
#include "standins/common/SettingsStore.h"

#include "standins/common/StandinFiles.h"

namespace standin {
namespace {

// Absent file: an empty object. Present but not a JSON object: nullopt.
std::optional<nlohmann::json> loadObject(const std::wstring& path) {
    const auto text = readWholeFile(path);
    if (!text) return nlohmann::json::object();
    // A file of nothing but whitespace counts as an absent one, not as damaged.
    if (text->find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json::object();
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends as nullopt, like a valid "[1]".
    nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

}  // namespace

SettingsStore::SettingsStore(std::wstring directory) : directory_(std::move(directory)) {}

std::wstring SettingsStore::settingsPath() const { return joinPath(directory_, L"settings.json"); }
std::wstring SettingsStore::rawPath() const { return joinPath(directory_, L"raw-settings.json"); }

// Callers must already hold the StateLock; it is separate from load() so that a change can read
// and write under one lock.
SettingsStore::Contents SettingsStore::loadUnlocked() const {
    Contents contents;
    auto values = loadObject(settingsPath());
    auto raw = loadObject(rawPath());
    if (values) contents.values = std::move(*values);
    if (raw) contents.raw = std::move(*raw);
    // One bad file is enough to clear `readable`. The changing methods then return false before
    // saving, so content that could not be parsed is not overwritten.
    contents.readable = values.has_value() && raw.has_value();
    return contents;
}

SettingsStore::Contents SettingsStore::load() const {
    StateLock lock(directory_);
    return loadUnlocked();
}

// The second file is written only if the first succeeded. The replace handler turns invalid UTF-8
// into U+FFFD, where dump would otherwise throw.
bool SettingsStore::save(const Contents& contents) const {
    // One setting per line: readable for a person, and diffable.
    return replaceFile(settingsPath(),
                       contents.values.dump(1, '\t', false, nlohmann::json::error_handler_t::replace) + "\n") &&
           replaceFile(rawPath(), contents.raw.dump(1, '\t', false, nlohmann::json::error_handler_t::replace) + "\n");
}

bool SettingsStore::set(const std::string& name, const nlohmann::json& value) {
    StateLock lock(directory_);
    Contents contents = loadUnlocked();
    if (!contents.readable) return false;
    contents.values[name] = value;
    // Without this an older literal text would go on hiding the new value in settingText.
    contents.raw.erase(name);
    return save(contents);
}

bool SettingsStore::setRaw(const std::string& name, const std::string& text) {
    StateLock lock(directory_);
    Contents contents = loadUnlocked();
    if (!contents.readable) return false;
    // A value of the same name stays in its file, hidden until set() removes this text.
    contents.raw[name] = text;
    return save(contents);
}

bool SettingsStore::erase(const std::string& name) {
    StateLock lock(directory_);
    Contents contents = loadUnlocked();
    if (!contents.readable) return false;
    // Erasing a name that is not there changes nothing; both files are still written, and the
    // result is that of the write.
    contents.values.erase(name);
    contents.raw.erase(name);
    return save(contents);
}

std::optional<std::string> settingText(const SettingsStore::Contents& contents, const std::string& name) {
    auto raw = contents.raw.find(name);
    // A raw entry that is not a string is passed over in favour of the value. Raw text is returned
    // as it stands, while a string value comes back as JSON, with its quotes.
    if (raw != contents.raw.end() && raw->is_string()) return raw->get<std::string>();
    auto value = contents.values.find(name);
    if (value == contents.values.end()) return std::nullopt;
    return compactJson(*value);
}

std::string compactJson(const nlohmann::json& value) {
    // An indent of -1 puts everything on one line without spaces, such as {"a":[1,2]}.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace standin
