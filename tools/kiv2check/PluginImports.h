#pragma once
// What the plug-in imports from each closed library, read from the delay-import directory in its
// file, so that a library can be examined for each function before a host loads the plug-in.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "delayload/pefix/DelayImports.h"

namespace qv::tools {

constexpr wchar_t kPluginFile[] = L"kiv2_dns32.dll";

class PluginImports {
public:
    // The plug-in's file beside the host, else beside the check.
    PluginImports(const std::wstring& hostFolder, const std::wstring& toolFolder);
    // The file named on the command line.
    explicit PluginImports(const std::wstring& file);

    // "path" (null: neither), "where" (beside the host, beside the check, named), "libraries"
    // [{name, imports [names]}], "error" (why they cannot be read; null when they can).
    const nlohmann::json& Facts() const { return facts; }
    // The functions it imports from `library` (its name compared without case), as its name
    // table spells them; none when its imports could not be read.
    std::optional<std::vector<std::string>> From(const std::string& library) const;

private:
    void Read(const std::wstring& path);

    nlohmann::json facts;
    bool read = false;
    std::vector<pefix::DelayImportLibrary> libraries;
};

}  // namespace qv::tools
