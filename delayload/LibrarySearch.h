#pragma once
// Finds the closed libraries only where the installation says in the machine registry, then in
// the system directory; never through the platform's default library search.

#include <windows.h>

#include <cstdint>
#include <string>

// Handed to a loaded library's optional export "ZrbDelayLoadDependencies" so that it can
// delay-load its own dependencies under the same namespace.
struct ZrbDependencies {
    std::uint32_t size;            // sizeof(ZrbDependencies)
    std::uint32_t flags;           // 0
    const wchar_t* namespaceName;  // null for an empty namespace; valid only during the call
    const wchar_t* directory;      // always null
};
static_assert(sizeof(ZrbDependencies) == 16, "dependencies record is 16 bytes");

using ZrbDelayLoadDependenciesFunction = std::int32_t(__cdecl*)(const ZrbDependencies* record);

constexpr char kZrbDelayLoadDependenciesExport[] = "ZrbDelayLoadDependencies";

// `name` is the library's file name as the import descriptor spells it (system ANSI code page).
// Null when not found; the thread's last-error code then is that of the last failed attempt.
HMODULE FindLibrary(const std::string& name, const std::wstring& namespaceName);

// Loads the library whose path the value `name` of HKLM\`keyPath` holds. Only a fully qualified
// path is loaded: a bare or relative one would reach the default search order, so it is a miss.
HMODULE LoadFromRegistryKey(const std::wstring& keyPath, const std::wstring& name);
