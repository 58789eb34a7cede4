#include "tests/support/PrivateHive.h"

#include "base/UniqueAny.h"

namespace testing_support {

// The key's name is its own (UniqueName) and it is made directly below Software,
// which every prefix has: no parent is shared with another process, so nothing another process
// removes can stand in the way of its creation.
PrivateHive::PrivateHive(HKEY root, const std::wstring& stem)
    : root(root), key(HKEY_CURRENT_USER, L"Software", 0, UniqueName(stem)) {
    active = key.Valid() && RegOverridePredefKey(root, key.Handle()) == ERROR_SUCCESS;
}

bool PrivateHive::Adopt(HKEY root, const std::wstring& path) {
    qv::base::UniqueRegistryKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return false;
    return RegOverridePredefKey(root, key.Get()) == ERROR_SUCCESS;
}

// The root is given back before the key goes (ScratchKey removes it below the real root).
PrivateHive::~PrivateHive() {
    if (active) RegOverridePredefKey(root, nullptr);
}

}  // namespace testing_support
