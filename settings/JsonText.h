#pragma once
#include <nlohmann/json.hpp>

namespace lm {

// Deepest nesting of arrays and objects accepted from the settings platform. The JSON library
// parses iteratively, but copying, comparing and serialising a value recurse once per level, and
// so does flattening a notification: a value nested without bound would overflow the stack of
// whichever thread touches it next (the platform's callback thread, or the handler logging a
// list). Real settings nest a handful of levels.
constexpr int kMaxJsonNesting = 128;

// Parses a whole zero-terminated UTF-8 text as one JSON document: strict (only white space may
// follow the value), no comments, at most kMaxJsonNesting levels. Throws a standard exception
// on any failure, a null text included.
nlohmann::json parseJsonText(const char* text);

}  // namespace lm
