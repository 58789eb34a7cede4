#include "delayload/tests/TestSupport.h"

#include <algorithm>

#include "tests/support/BinFolders.h"

namespace {

bool KeyExists(const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

bool KeyIsEmpty(const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0, valueCount = 0;
    const bool empty = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &valueCount,
                                        nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                       subkeys == 0 && valueCount == 0;
    RegCloseKey(handle);
    return empty;
}

}  // namespace

std::wstring ModulePath(HMODULE module)
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring TestLibrary(const std::wstring& file)
{
    return testing_support::BinDirectory() + L"\\qvdl-testlibs\\" + file;
}

std::wstring UniqueTag() { return std::to_wstring(GetCurrentProcessId()); }

ScratchDirectory::ScratchDirectory() : root(L"qvdl") {}

std::wstring ScratchDirectory::Folder(const std::wstring& folder)
{
    const std::wstring path = root.Path() + L"\\" + folder;
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

std::wstring ScratchDirectory::Copy(const std::wstring& source, const std::wstring& folder, const std::wstring& name)
{
    const std::wstring target = Folder(folder) + L"\\" + name;
    return CopyFileW(source.c_str(), target.c_str(), FALSE) ? target : std::wstring();
}

RegistryScratch::~RegistryScratch() { RemoveAll(); }

bool RegistryScratch::Prepare(const std::wstring& key)
{
    // Remember every missing key on the way down, so that cleanup removes only what we made.
    for (std::size_t at = key.find(L'\\'); ; at = key.find(L'\\', at + 1)) {
        const std::wstring part = key.substr(0, at);
        if (!KeyExists(part)) {
            HKEY handle = nullptr;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, part.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                                nullptr) != ERROR_SUCCESS)
                return false;
            RegCloseKey(handle);
            createdKeys.push_back(part);
        }
        if (at == std::wstring::npos) break;
    }
    return true;
}

bool RegistryScratch::SetRaw(const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                             DWORD size)
{
    if (!Prepare(key)) return false;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS) return false;
    const bool ok =
        RegSetValueExW(handle, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(handle);
    if (ok) values.emplace_back(key, name);
    return ok;
}

bool RegistryScratch::SetString(const std::wstring& key, const std::wstring& name, const std::wstring& data,
                                DWORD type)
{
    return SetRaw(key, name, type, data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

bool RegistryScratch::SetDword(const std::wstring& key, const std::wstring& name, DWORD value)
{
    return SetRaw(key, name, REG_DWORD, &value, sizeof value);
}

void RegistryScratch::RemoveAll()
{
    for (const auto& value : values) {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, value.first.c_str(), 0, KEY_SET_VALUE, &handle) == ERROR_SUCCESS) {
            RegDeleteValueW(handle, value.second.c_str());
            RegCloseKey(handle);
        }
    }
    values.clear();
    for (auto key = createdKeys.rbegin(); key != createdKeys.rend(); ++key)
        if (KeyIsEmpty(*key)) RegDeleteKeyW(HKEY_LOCAL_MACHINE, key->c_str());
    createdKeys.clear();
}

PlacedFile::PlacedFile(const std::wstring& source, const std::wstring& target) : target(target)
{
    placed = CopyFileW(source.c_str(), target.c_str(), TRUE) != FALSE;
}

PlacedFile::~PlacedFile()
{
    if (placed) DeleteFileW(target.c_str());
}

std::wstring SystemDirectoryPath()
{
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    return std::wstring(buffer, length < MAX_PATH ? length : 0);
}

std::wstring CurrentDirectoryPath()
{
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    return cwd;
}

std::wstring EnvironmentValue(const wchar_t* name)
{
    const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    std::wstring value(length, L'\0');
    if (length != 0) {
        GetEnvironmentVariableW(name, &value[0], length);
        value.resize(length - 1);
    }
    return value;
}

bool DecoyLoaded() { return GetEnvironmentVariableW(L"QVDL_DECOY_LOADED", nullptr, 0) != 0; }

void ClearDecoyMark() { SetEnvironmentVariableW(L"QVDL_DECOY_LOADED", nullptr); }

std::wstring NamespaceKeyPath(const std::wstring& namespaceName)
{
    return kNamespaceKeyPrefix + namespaceName + L"\\ZRB\\DelayLoad";
}

std::wstring ProductKeyPath(unsigned product) { return kProductKeyPrefix + std::to_wstring(product); }
