#pragma once
// Fixtures of the dependency-loading tests: scratch folders, registry values that are removed
// again, the test libraries built beside the test programs, and the decoy's mark.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/TemporaryFolder.h"

// Full path of a test library built into <bin>\qvdl-testlibs (outside every default search path).
std::wstring TestLibrary(const std::wstring& file);

std::wstring ModulePath(HMODULE module);
bool SamePath(const std::wstring& a, const std::wstring& b);

// A folder of its own under the temporary directory; removed with its contents at the end.
class ScratchDirectory {
public:
    ScratchDirectory();

    const std::wstring& path() const { return root.Path(); }
    // <root>\<folder>, created on demand.
    std::wstring Folder(const std::wstring& folder);
    // Copies `source` to <root>\<folder>\<name>; returns the new file's full path.
    std::wstring Copy(const std::wstring& source, const std::wstring& folder, const std::wstring& name);

private:
    testing_support::TemporaryFolder root;
};

// Registry values under HKLM in the process's own view; values written and keys created are
// removed again at the end (keys only if this object created them and they are empty).
class RegistryScratch {
public:
    RegistryScratch() = default;
    ~RegistryScratch();
    RegistryScratch(const RegistryScratch&) = delete;
    RegistryScratch& operator=(const RegistryScratch&) = delete;

    bool SetString(const std::wstring& key, const std::wstring& name, const std::wstring& data,
                   DWORD type = REG_SZ);
    // `data` as given, terminators included (for multi-strings).
    bool SetRaw(const std::wstring& key, const std::wstring& name, DWORD type, const void* data, DWORD size);
    bool SetDword(const std::wstring& key, const std::wstring& name, DWORD value);
    void RemoveAll();

private:
    bool Prepare(const std::wstring& key);
    std::vector<std::pair<std::wstring, std::wstring>> values;
    std::vector<std::wstring> createdKeys;  // in creation order, parents first
};

// A file placed for the length of a scope (the system directory, the current directory, PATH).
class PlacedFile {
public:
    PlacedFile(const std::wstring& source, const std::wstring& target);
    ~PlacedFile();
    PlacedFile(const PlacedFile&) = delete;
    PlacedFile& operator=(const PlacedFile&) = delete;
    bool ok() const { return placed; }
    const std::wstring& path() const { return target; }

private:
    std::wstring target;
    bool placed = false;
};

std::wstring SystemDirectoryPath();
std::wstring CurrentDirectoryPath();
// The variable's value; empty when it is not set.
std::wstring EnvironmentValue(const wchar_t* name);
std::wstring UniqueTag();  // differs per process

// The decoy library marks the environment when it is loaded.
bool DecoyLoaded();
void ClearDecoyMark();

constexpr wchar_t kNamespaceKeyPrefix[] = L"SOFTWARE\\Quorvex\\NS\\";
constexpr wchar_t kProductKeyPrefix[] = L"SOFTWARE\\Quorvex\\ZRB\\Delay loading\\";
std::wstring NamespaceKeyPath(const std::wstring& namespaceName);
std::wstring ProductKeyPath(unsigned product);
