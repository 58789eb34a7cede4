#include "logging/LogConfiguration.h"

#include <vector>

#include "base/UniqueAny.h"

namespace QvZrbLogging {
namespace {

using qv::base::UniqueRegistryKey;

constexpr wchar_t kConfigurationKey[] = L"SOFTWARE\\Quorvex\\ZRB\\Logging";
constexpr wchar_t kShellFoldersKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr wchar_t kLowIntegrityFolder[] = L"{A520A1A4-1780-4FF6-BD18-167343C5AF16}";
constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
constexpr std::uint32_t kDefaultMaxSizeKB = 50;

std::wstring ExpandEnvironment(const wchar_t* text) {
    const DWORD needed = ExpandEnvironmentStringsW(text, nullptr, 0);
    if (needed == 0) return {};
    std::vector<wchar_t> buffer(needed, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(text, buffer.data(), needed);
    if (written == 0 || written > needed) return {};
    return std::wstring(buffer.data(), written - 1);
}

}  // namespace

std::uint32_t ReadRegistryDword(HKEY hive, const std::wstring& key, const wchar_t* valueName, REGSAM extraAccess,
                                std::uint32_t defaultValue) {
    UniqueRegistryKey opened;
    if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_QUERY_VALUE | extraAccess, opened.Receive()) != ERROR_SUCCESS) {
        return defaultValue;
    }
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExW(opened.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value)) {
        return defaultValue;
    }
    return value;
}

std::wstring ReadRegistryString(HKEY hive, const std::wstring& key, const wchar_t* valueName, REGSAM extraAccess) {
    UniqueRegistryKey opened;
    if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_QUERY_VALUE | extraAccess, opened.Receive()) != ERROR_SUCCESS) {
        return {};
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(opened.Get(), valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return {};
    }
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = size;
    if (RegQueryValueExW(opened.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &read) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || read > size) {
        return {};
    }
    std::size_t units = read / sizeof(wchar_t);
    if (units > 0 && buffer[units - 1] == L'\0') --units;
    return std::wstring(buffer.data(), units);
}

std::uint32_t ReadLogDword(const wchar_t* valueName, const std::wstring& product, const std::wstring& component,
                           std::uint32_t defaultValue) {
    const std::wstring productKey = std::wstring(kConfigurationKey) + L"\\" + product;
    std::uint32_t value =
        ReadRegistryDword(HKEY_LOCAL_MACHINE, productKey + L"\\" + component, valueName, KEY_WOW64_32KEY, kAbsent);
    if (value == kAbsent) value = ReadRegistryDword(HKEY_LOCAL_MACHINE, productKey, valueName, KEY_WOW64_32KEY, kAbsent);
    if (value == kAbsent) {
        value = ReadRegistryDword(HKEY_LOCAL_MACHINE, kConfigurationKey, valueName, KEY_WOW64_32KEY, defaultValue);
    }
    return value;
}

int GetLogLevel(const std::wstring& product, const std::wstring& component, int defaultLevel) {
    return static_cast<int>(ReadLogDword(L"LogLevel", product, component, static_cast<std::uint32_t>(defaultLevel)));
}

std::uint32_t GetLogMaxSize(const std::wstring& product, const std::wstring& component) {
    return ReadLogDword(L"LogMaxSizeKB", product, component, kDefaultMaxSizeKB) * 1024u;
}

bool GetDebugOutputLogging(const std::wstring& product, const std::wstring& component) {
    return ReadLogDword(L"DebugOutputLogging", product, component, 0) != 0;
}

std::wstring GetLogRoot(LogRootKind kind) {
    if (kind == RootLowIntegrity) {
        return ReadRegistryString(HKEY_CURRENT_USER, kShellFoldersKey, kLowIntegrityFolder, 0);
    }
    const bool machine = kind == RootMachine;
    HKEY hive = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    std::wstring root = ReadRegistryString(hive, kConfigurationKey, L"RootPath", KEY_WOW64_32KEY);
    if (root.empty()) root = ReadRegistryString(hive, kShellFoldersKey, machine ? L"Common AppData" : L"Local AppData", 0);
    if (root.empty()) root = ExpandEnvironment(machine ? L"%ProgramData%" : L"%LOCALAPPDATA%");
    return root;
}

}  // namespace QvZrbLogging
