#include "settings/JsonText.h"

#include <stdexcept>
#include <string>

namespace lm {
namespace {

class NestingTooDeep : public std::runtime_error {
public:
    NestingTooDeep() : std::runtime_error("JSON nested deeper than " + std::to_string(kMaxJsonNesting) + " levels") {}
};

}  // namespace

nlohmann::json parseJsonText(const char* text) {
    if (!text) throw std::invalid_argument("no JSON text");
    // The callback sees each container before the parser builds it; `depth` counts the
    // containers already open around it. Stopping there keeps every partial value shallow too.
    auto limitNesting = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        bool opens =
            event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= kMaxJsonNesting) throw NestingTooDeep();
        return true;
    };
    return nlohmann::json::parse(text, limitNesting, /*allow_exceptions=*/true, /*ignore_comments=*/false);
}

}  // namespace lm
