/*
 * Turns a JSON object into one line at the end of a log file and swallows failures, so that
 * logging cannot break the caller.
 */
#include "standins/common/StandinEvents.h"

#include "standins/common/SettingsStore.h"
#include "standins/common/StandinFiles.h"

namespace standin {

void appendJsonLine(const std::wstring& directory, const wchar_t* file, const nlohmann::json& line) {
    try {
        // Built before the lock is taken, so other processes wait only for the append.
        const std::string text = compactJson(line) + "\n";
        StateLock lock(directory);
        appendToFile(joinPath(directory, file), text);
    } catch (...) {}
}

void recordEvent(const std::wstring& directory, const char* source, nlohmann::json event) {
    try {
        event["src"] = source;
        event["pid"] = GetCurrentProcessId();
        event["tid"] = GetCurrentThreadId();
        appendJsonLine(directory, L"events.jsonl", event);
    } catch (...) {}
}

}  // namespace standin
