#pragma once
// Where and how the plug-in would log: its log file context prepared the way the plug-in's is.
#include <nlohmann/json.hpp>

namespace qv::tools {

// The facts: "elevated", "lowIntegrity", "rootKind", "rootSteps" [{source, hive, key, value,
// text}], "rootSource", "root", "folder", "folderReady", "folderState" (present, would be created,
// created, cannot be created), "levels" [{path, acl}] (created or foreseen), "folderError",
// "checkError", "file", "mutex", "settings" {name: {value, level, key}}, "currentFile" {exists,
// size, links}, "generations", "reparsePoints" [{path, belowRoot}], "reparseLeft", "writeCheck",
// "writable", "denied" [what], "accessError", "writeError".
// It creates and writes nothing: a missing folder is foreseen with the security each level would
// get, and writability comes from the folder's security descriptor. With `writeTest` it creates
// the log folder when it is missing, as the plug-in would, and writes a test file there. It
// replaces no reparse point either way.
nlohmann::json CheckLog(bool writeTest);

}  // namespace qv::tools
