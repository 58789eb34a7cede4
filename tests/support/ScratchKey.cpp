/*
 * Creates a key, gives direct access to values below it and deletes it with its contents at the
 * end. Set goes through SetRegistryValue, which makes a missing subkey, while Get and Exists
 * create nothing. A failed creation shows only in Valid.
 */
#include "tests/support/ScratchKey.h"

#include "tests/support/SetRegistryValue.h"

namespace testing_support {

ScratchKey::ScratchKey(HKEY root, const std::wstring& parent, REGSAM view, const std::wstring& name)
    : root(root), view(view), name(name), path(parent.empty() ? name : parent + L"\\" + name) {
    RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, key.Receive(), nullptr);
}

ScratchKey::~ScratchKey() {
    // The key's own handle is closed first, because a deleted registry key lingers until its last
    // handle is closed.
    key.Reset();
    DeleteTree();
}

LONG ScratchKey::Set(const std::wstring& sub, const std::wstring& value, DWORD type, const void* data,
                     DWORD size) const {
    return SetRegistryValue(key.Get(), sub, value.c_str(), type, data, size);
}

LONG ScratchKey::SetText(const std::wstring& sub, const std::wstring& value, DWORD type,
                         const std::wstring& units) const {
    // No terminator is added: L"ab" is stored as 4 bytes, so a test can write unterminated text.
    return Set(sub, value, type, units.data(), static_cast<DWORD>(units.size() * sizeof(wchar_t)));
}

bool ScratchKey::Get(const std::wstring& sub, const std::wstring& value, DWORD* type,
                     std::vector<std::uint8_t>* data) const {
    const wchar_t* subKey = sub.empty() ? nullptr : sub.c_str();
    DWORD size = 0;
    // This first call asks only for type and size; an empty value succeeds with no data.
    if (RegGetValueW(key.Get(), subKey, value.c_str(), RRF_RT_ANY | RRF_NOEXPAND, type, nullptr, &size) !=
        ERROR_SUCCESS)
        return false;
    data->assign(size, 0);
    if (size == 0) return true;
    return RegGetValueW(key.Get(), subKey, value.c_str(), RRF_RT_ANY | RRF_NOEXPAND, type, data->data(), &size) ==
           ERROR_SUCCESS;
}

bool ScratchKey::Exists(const std::wstring& sub) const {
    qv::base::UniqueRegistryKey opened;
    return RegOpenKeyExW(key.Get(), sub.c_str(), 0, KEY_READ, opened.Receive()) == ERROR_SUCCESS;
}

void ScratchKey::DeleteTree() const {
    qv::base::UniqueRegistryKey opened;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, opened.Receive()) == ERROR_SUCCESS) {
        // With a null subkey this empties the key but leaves the key itself, which RegDeleteKeyExW
        // then removes.
        RegDeleteTreeW(opened.Get(), nullptr);
    }
    opened.Reset();
    RegDeleteKeyExW(root, path.c_str(), view, 0);
}

}  // namespace testing_support
