#pragma once
// Where and how the plug-in would log: its log file context prepared the way the plug-in's is.
#include <nlohmann/json.hpp>

namespace qv::tools {

// The facts: "elevated", "lowIntegrity", "rootKind", "rootSteps" [{source, hive, key, value,
// text}], "rootSource", "root", "folder", "folderReady", "folderError", "file", "mutex",
// "settings" {name: {value, level, key}}, "currentFile" {exists, size, links}, "generations",
// "reparsePoints" [{path, belowRoot}], "reparseLeft", "writable", "writeError".
// Like the plug-in, it creates the log folder when it is missing; it replaces no reparse point.
nlohmann::json CheckLog();

}  // namespace qv::tools
