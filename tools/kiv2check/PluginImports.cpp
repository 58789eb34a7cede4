/*
 * Finds the plug-in's file, reads its delay imports once during construction and keeps them in two
 * forms: `facts` for the report and `libraries` for `From`. A failed read ends in `facts["error"]`
 * and leaves `read` false.
 */
#include "tools/kiv2check/PluginImports.h"

#include <windows.h>

#include <utility>

#include "base/Text.h"
#include "tools/kiv2check/FileBytes.h"
#include "tools/kiv2check/WideText.h"

namespace qv::tools {

PluginImports::PluginImports(const std::wstring& hostFolder, const std::wstring& toolFolder)
    : facts({{"path", nullptr}, {"libraries", nlohmann::json::array()}, {"error", nullptr}}) {
    const std::pair<const char*, std::wstring> places[] = {{"beside the host", hostFolder},
                                                           {"beside the check", toolFolder}};
    // The first file that exists settles it. One beside the host that cannot be read is reported
    // as such, and the copy beside the check is not tried.
    for (const auto& place : places) {
        const std::wstring path = JoinPath(place.second, kPluginFile);
        if (!FileExists(path)) continue;
        facts["path"] = Narrow(path);
        facts["where"] = place.first;
        Read(path);
        return;
    }
    // "path" stays null and "where" is not set, so readers must test "path" first.
    facts["error"] = Narrow(kPluginFile) + " is neither beside the host nor beside the check";
}

PluginImports::PluginImports(const std::wstring& file)
    : facts({{"path", Narrow(file)}, {"where", "named"}, {"libraries", nlohmann::json::array()}, {"error", nullptr}}) {
    Read(file);
}

void PluginImports::Read(const std::wstring& path) {
    std::vector<std::uint8_t> bytes;
    const DWORD error = ReadFileBytes(path, bytes);
    if (error != ERROR_SUCCESS) {
        facts["error"] = "it cannot be read (code " + std::to_string(error) + ")";
        return;
    }
    try {
        libraries = pefix::ReadDelayImports(pefix::Image(std::move(bytes)));
    } catch (const pefix::Failure& failure) {
        facts["error"] = "its delay imports cannot be read: " + failure.message;
        return;
    }
    for (const auto& library : libraries) {
        nlohmann::json imports = nlohmann::json::array();
        // `dump` throws on invalid UTF-8 by default, so names go through `AnsiText` here, while
        // `libraries` keeps them as read.
        for (const auto& import : library.imports) imports.push_back(AnsiText(import.name));
        facts["libraries"].push_back({{"name", AnsiText(library.library)}, {"imports", imports}});
    }
    read = true;
}

std::optional<std::vector<std::string>> PluginImports::From(const std::string& library) const {
    // No value means the imports are unknown; an empty list means they were read and hold nothing
    // from this library.
    if (!read) return std::nullopt;
    std::vector<std::string> imports;
    for (const auto& entry : libraries) {
        if (!SamePath(base::AnsiToUtf16(entry.library), base::AnsiToUtf16(library))) continue;
        // The search goes on after a match, so several entries for the same library are gathered
        // together.
        for (const auto& import : entry.imports) imports.push_back(import.name);
    }
    return imports;
}

}  // namespace qv::tools
