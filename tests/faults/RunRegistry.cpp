#include "tests/faults/RunRegistry.h"

#include <utility>

namespace fault_sweeps {
namespace {

qv::base::UniqueRegistryKey CreateKey(HKEY parent, const std::wstring& path) {
    qv::base::UniqueRegistryKey key;
    if (RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr) !=
        ERROR_SUCCESS) {
        key.Reset();
    }
    return key;
}

}  // namespace

RunRegistry::RunRegistry(std::wstring path) : keyPath(std::move(path)) {
    qv::base::UniqueRegistryKey existing;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, existing.Receive()) == ERROR_SUCCESS) return;
    machine = CreateKey(HKEY_CURRENT_USER, keyPath + L"\\Machine");
    user = CreateKey(HKEY_CURRENT_USER, keyPath + L"\\User");
}

RunRegistry::~RunRegistry() {
    if (overridden) {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    }
    const bool made = machine || user;
    machine.Reset();
    user.Reset();
    if (made) RegDeleteTreeW(HKEY_CURRENT_USER, keyPath.c_str());
    if (made) RegDeleteKeyW(HKEY_CURRENT_USER, keyPath.c_str());
}

bool RunRegistry::SetValue(HKEY hive, const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
                           DWORD size) {
    const qv::base::UniqueRegistryKey opened = CreateKey(hive, key);
    return opened && RegSetValueExW(opened.Get(), name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool RunRegistry::SetMachineString(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
    return machine && SetValue(machine.Get(), key, name, REG_SZ, text.c_str(),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool RunRegistry::SetMachineDword(const std::wstring& key, const wchar_t* name, DWORD value) {
    return machine && SetValue(machine.Get(), key, name, REG_DWORD, &value, sizeof value);
}

bool RunRegistry::SetUserString(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
    return user && SetValue(user.Get(), key, name, REG_SZ, text.c_str(),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool RunRegistry::Override() {
    if (!Ready()) return false;
    overridden = true;
    return RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine.Get()) == ERROR_SUCCESS &&
           RegOverridePredefKey(HKEY_CURRENT_USER, user.Get()) == ERROR_SUCCESS;
}

}  // namespace fault_sweeps
