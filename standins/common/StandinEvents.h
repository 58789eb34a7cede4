#pragma once
// events.jsonl of a state directory: one compact JSON object per line, appended by both
// stand-ins under the directory's lock, so the file order is the order in which the calls
// happened across libraries and processes (context opened and closed, plug-in registered and
// removed, settings written, driver configured, ...).
#include <nlohmann/json.hpp>

#include <string>

namespace standin {

// Adds "src", "pid" and "tid" to `event` and appends it. Never throws.
void recordEvent(const std::wstring& directory, const char* source, nlohmann::json event);
// Appends one line to another .jsonl file of the directory, under the same lock.
void appendJsonLine(const std::wstring& directory, const wchar_t* file, const nlohmann::json& line);

}  // namespace standin
