#pragma once
// The installation namespace of the running process, found from a module's file (null: the
// process's executable) and cached for the life of the process once it is not empty.

#include <windows.h>

#include <string>

namespace qv::environment {

class NamespaceObserver;

// Thread-safe. Empty when there is none; a namespace never contains a backslash, slash or dot.
[[nodiscard]] std::wstring GetInstallationNamespace(HMODULE module);

// The computation that GetInstallationNamespace caches, for the module file at `modulePath`,
// done afresh each time and told to `observer` when one is given.
[[nodiscard]] std::wstring ResolveInstallationNamespace(const std::wstring& modulePath,
                                                        NamespaceObserver* observer = nullptr);

// The name under which the plug-in prepares its libraries: "lm_" + the namespace, or
// "lm_default" when there is none.
[[nodiscard]] std::wstring PreparationName(const std::wstring& nameSpace);

}  // namespace qv::environment
