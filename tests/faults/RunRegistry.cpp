/*
 * Gives a process two private registry keys in place of its predefined machine and user keys. The
 * constructor creates them, the setters fill them, Override redirects to them, and the destructor
 * undoes all of it. Writes go through the stored handles, so they reach the same keys whether or
 * not the redirection is on.
 */
#include "tests/faults/RunRegistry.h"

#include <utility>

#include "tests/support/SetRegistryValue.h"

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
    // An existing key is not taken over: both handles stay empty, so Ready is false and the
    // destructor deletes nothing.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, existing.Receive()) == ERROR_SUCCESS) return;
    machine = CreateKey(HKEY_CURRENT_USER, keyPath + L"\\Machine");
    user = CreateKey(HKEY_CURRENT_USER, keyPath + L"\\User");
}

RunRegistry::~RunRegistry() {
    if (overridden) {
        // The redirection has to end before the deletes below; otherwise HKEY_CURRENT_USER would
        // still mean the private user key and keyPath would be looked up beneath it.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    }
    // Read before the handles are reset; one key is enough, so a half-made pair is removed too.
    const bool made = machine || user;
    machine.Reset();
    user.Reset();
    if (made) RegDeleteTreeW(HKEY_CURRENT_USER, keyPath.c_str());
    if (made) RegDeleteKeyW(HKEY_CURRENT_USER, keyPath.c_str());
}

bool RunRegistry::SetMachineString(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
    return machine && testing_support::SetRegistryValue(machine.Get(), key, name, text) == ERROR_SUCCESS;
}

bool RunRegistry::SetMachineDword(const std::wstring& key, const wchar_t* name, DWORD value) {
    return machine && testing_support::SetRegistryValue(machine.Get(), key, name, value) == ERROR_SUCCESS;
}

bool RunRegistry::SetUserString(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
    return user && testing_support::SetRegistryValue(user.Get(), key, name, text) == ERROR_SUCCESS;
}

bool RunRegistry::Override() {
    if (!Ready()) return false;
    // Set before the calls, so that the destructor also undoes a redirection of which only the
    // first half succeeded.
    overridden = true;
    return RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine.Get()) == ERROR_SUCCESS &&
           RegOverridePredefKey(HKEY_CURRENT_USER, user.Get()) == ERROR_SUCCESS;
}

}  // namespace fault_sweeps
