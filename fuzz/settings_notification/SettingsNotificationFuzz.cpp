// A settings-changed notification, as the settings platform hands it over (a zero-terminated
// text: the input up to its first NUL byte), through KPAPIClient::parseSettings. Checked against
// an independent reading of the same text by the JSON library's own strict parser:
// - a text that is not strict JSON, or nests arrays and objects deeper than 128 levels, gives an
//   empty map and exactly one level-2 "Parsing error: " line (for a well-formed text nested too
//   deep, the depth message);
// - JSON that is not an object gives an empty map and one "Unexpected json: <text>" line;
// - an object gives no line, every name in the map is a dotted path of the input leading to a
//   non-object value equal to the entry's, and every such path of the input has its name in the
//   map.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzCheck.h"
#include "logging/LogText.h"
#include "settings/JsonText.h"
#include "settings/KPAPIClient.h"
#include "tests/support/ProcessLogLines.h"

namespace {

using nlohmann::json;

// Counts the nesting of a text the strict parser accepts; builds nothing.
class DepthCounter : public nlohmann::json_sax<json> {
public:
    int depth = 0;
    int deepest = 0;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool open() {
        if (++depth > deepest) deepest = depth;
        return true;
    }
    bool close() {
        --depth;
        return true;
    }
};

// The name flattening gives a member: its name below a non-empty prefix after a dot, alone below
// an empty one (so that a member named "" at the top adds nothing in front of its members' names).
std::string MemberName(const std::string& prefix, const std::string& key) {
    return prefix.empty() ? key : prefix + "." + key;
}

// Whether `name` is the dotted path (below `prefix`) of a non-object member of `object`, at any
// depth, whose value equals `value`. Member names may hold dots themselves: every path is tried.
bool IsDottedPath(const json& object, const std::string& prefix, const std::string& name, const json& value) {
    for (auto member = object.begin(); member != object.end(); ++member) {
        const std::string full = MemberName(prefix, member.key());
        if (member->is_object()) {
            if (name.compare(0, full.size(), full) == 0 && IsDottedPath(*member, full, name, value)) return true;
        } else if (name == full && *member == value) {
            return true;
        }
    }
    return false;
}

void LeafNames(const json& object, const std::string& prefix, std::set<std::string>& names) {
    for (auto member = object.begin(); member != object.end(); ++member) {
        const std::string name = MemberName(prefix, member.key());
        if (member->is_object())
            LeafNames(*member, name, names);
        else
            names.insert(name);
    }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string text = input.substr(0, std::strlen(input.c_str()));

    DepthCounter counter;
    const bool wellFormed = json::sax_parse(text, &counter, json::input_format_t::json, true, false);
    const bool tooDeep = counter.deepest > lm::kMaxJsonNesting;

    testing_support::ClearProcessLog();
    const lm::SettingsMap settings = lm::KPAPIClient::parseSettings(input.c_str());
    const std::vector<std::string> lines = testing_support::ProcessLogMessages();
    const std::string prefix = "*E: lm::KPAPIClient::parseSettings: ";

    if (!wellFormed || tooDeep) {
        FUZZ_CHECK(settings.empty(), "a rejected text gave %zu entries", settings.size());
        FUZZ_CHECK(lines.size() == 1, "a rejected text gave %zu log lines", lines.size());
        FUZZ_CHECK(StartsWith(lines[0], prefix + "Parsing error: "), "line: %s", lines[0].c_str());
        if (wellFormed)
            FUZZ_CHECK(lines[0] == prefix + "Parsing error: JSON nested deeper than 128 levels", "line: %s",
                       lines[0].c_str());
        return 0;
    }
    const json value = json::parse(text);
    if (!value.is_object()) {
        FUZZ_CHECK(settings.empty(), "a non-object gave %zu entries", settings.size());
        // The logger writes control characters of a message as escapes ("\\n"), so the text is
        // expected the way a log line holds it.
        const std::string message = "Unexpected json: " + text;
        std::string expected = prefix;
        QvZrbLogging::AppendUtf8Text(expected, message.data(), message.size(), QvZrbLogging::ControlCharacters::Escape);
        FUZZ_CHECK(lines.size() == 1 && lines[0] == expected, "%zu lines, first: %s", lines.size(),
                   lines.empty() ? "" : lines[0].c_str());
        return 0;
    }
    FUZZ_CHECK(lines.empty(), "an object gave the log line %s", lines[0].c_str());
    for (const auto& entry : settings)
        FUZZ_CHECK(IsDottedPath(value, std::string(), entry.first, entry.second),
                   "\"%s\" is no dotted path of the input to %s", entry.first.c_str(), entry.second.dump().c_str());
    std::set<std::string> names;
    LeafNames(value, std::string(), names);
    FUZZ_CHECK(names.size() == settings.size(), "%zu leaf names, %zu entries", names.size(), settings.size());
    for (const std::string& name : names)
        FUZZ_CHECK(settings.count(name) == 1, "the leaf \"%s\" is missing", name.c_str());
    return 0;
}
