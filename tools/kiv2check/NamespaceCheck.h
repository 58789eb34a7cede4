#pragma once
// The installation namespace as the plug-in resolves it for a host executable in a folder.
#include <string>

#include <nlohmann/json.hpp>

namespace qv::tools {

// `modulePath`: the host executable's full path (only its folders count). The facts:
// "modulePath", "programFiles" [{which, folder, matched}], "stopDirectory" (null: none),
// "files" [{path, outcome, error, bytes, namespace}], "rejected" (null: not), "namespace",
// "preparationName", "why" (null when a namespace was found).
// `preparationName` receives the name the plug-in would prepare its libraries under.
nlohmann::json CheckNamespace(const std::wstring& modulePath, std::wstring& preparationName);

}  // namespace qv::tools
