#pragma once
// Finds the closed libraries only where the installation says in the machine registry, then in
// the system directory; never through the platform's default library search.

#include <windows.h>

#include <cstdint>
#include <string>

namespace qv::delayload {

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

// One place the search tried, in the order tried.
struct LibrarySearchStep {
    enum class Place {
        NamespaceKey,     // HKLM\SOFTWARE\Quorvex\NS\<namespace>\ZRB\DelayLoad
        ProductKey,       // HKLM\SOFTWARE\Quorvex\ZRB\Delay loading\<product>
        SystemDirectory,  // the system directory's file of that name
    };
    enum class Outcome {
        KeyAbsent,    // the key cannot be opened (`error` says why)
        ValueAbsent,  // the key has no value of that name, or it cannot be read (`error`)
        NotText,      // the value is not REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ
        EmptyText,    // the value holds no text
        NotFullPath,  // the text is not a fully qualified path: never loaded
        NoDirectory,  // the system directory cannot be had
        LoadFailed,   // LoadLibraryExW failed with `error` (ERROR_MOD_NOT_FOUND: file or a dependency missing),
                      // or the observer refused the file with that code instead of loading it
        Loaded,       // this place wins
        Accepted,     // this place wins: the observer took the file instead of loading it
    };
    Place place;
    unsigned product;        // ProductKey only
    std::wstring keyPath;    // below HKLM, in the process's own registry view; empty for SystemDirectory
    std::wstring valueName;  // the library's name
    std::wstring path;       // what would be or was loaded; empty when no text was read
    Outcome outcome;
    DWORD error;  // the system's code for KeyAbsent, ValueAbsent and LoadFailed, else 0
};

// Told every step of a search as it happens. The plug-in passes none: its search then makes the
// same calls in the same order as without a trace.
class LibrarySearchObserver {
public:
    virtual ~LibrarySearchObserver() = default;
    // The library's name did not convert from the ANSI code page: nothing is tried.
    virtual void OnUnconvertibleName() = 0;
    virtual void OnStep(const LibrarySearchStep& step) = 0;

    // What the search does with a full path it is about to load. Load: load it. An observer that
    // must not run a library's code examines the file instead: Accept ends the search at it with
    // nothing loaded (the search returns null), Reject moves on as a failed load would, with the
    // last-error code the observer set.
    enum class Candidate { Load, Accept, Reject };
    virtual Candidate OnCandidate(const std::wstring& path) {
        static_cast<void>(path);
        return Candidate::Load;
    }
};

// `name` is the library's file name as the import descriptor spells it (system ANSI code page).
// Null when not found; the thread's last-error code then is that of the last failed attempt.
// A library found is handed the namespace through its "ZrbDelayLoadDependencies" export.
[[nodiscard]] HMODULE FindLibrary(const std::string& name, const std::wstring& namespaceName);

// The search of FindLibrary without the announcement: nothing of the found library runs but
// what loading it runs. The caller owns the returned reference. An observer that accepts a file
// instead of loading it ends the search with null (it knows the winner from its steps).
[[nodiscard]] HMODULE SearchLibrary(const std::string& name, const std::wstring& namespaceName,
                                    LibrarySearchObserver* observer = nullptr);

// Loads the library whose path the value `name` of HKLM\`keyPath` holds. Only a fully qualified
// path is loaded: a bare or relative one would reach the default search order, so it is a miss.
[[nodiscard]] HMODULE LoadFromRegistryKey(const std::wstring& keyPath, const std::wstring& name);

}  // namespace qv::delayload
