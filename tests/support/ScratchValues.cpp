/*
 * Changes registry values in place and undoes the changes from two records: the first state of
 * each value and the list of keys created. SetRaw, which the string and DWORD setters use, takes
 * the named lock, makes the key path, saves the old state and only then writes. Remove works the
 * same way but makes no keys. RestoreAll, also run by the destructor, puts the values back before
 * it looks for empty keys, since a value still present would keep its key.
 */
#include "tests/support/ScratchValues.h"

#include "base/UniqueAny.h"
#include "tests/support/NamedLock.h"

namespace testing_support {
namespace {

using qv::base::UniqueRegistryKey;

// Shared by every test process of a prefix.
constexpr wchar_t kKeysLock[] = L"Global\\QvTestScratchValuesKeys";

UniqueRegistryKey OpenKey(HKEY root, const std::wstring& key, REGSAM access) {
    UniqueRegistryKey opened;
    if (RegOpenKeyExW(root, key.c_str(), 0, access, opened.Receive()) != ERROR_SUCCESS) opened.Reset();
    return opened;
}

// Values are counted too, because RegDeleteKeyExW refuses a key with subkeys but not one with
// values. A key that cannot be opened does not count as empty.
bool KeyIsEmpty(HKEY root, REGSAM view, const std::wstring& key) {
    const UniqueRegistryKey opened = OpenKey(root, key, KEY_READ | view);
    DWORD subkeys = 0, values = 0;
    return opened &&
           RegQueryInfoKeyW(opened.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                            nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           subkeys == 0 && values == 0;
}

}  // namespace

ScratchValues::ScratchValues(HKEY root, REGSAM view) : root(root), view(view) {}

ScratchValues::~ScratchValues() { RestoreAll(); }

bool ScratchValues::Prepare(const std::wstring& key) {
    // Remember every missing key on the way down, so that the end removes only what was made here.
    for (std::size_t at = key.find(L'\\');; at = key.find(L'\\', at + 1)) {
        // For A\B\C the parts are A, A\B and A\B\C; in the last round `at` is npos and substr
        // gives the whole path.
        const std::wstring part = key.substr(0, at);
        if (!OpenKey(root, part, KEY_READ | view)) {
            UniqueRegistryKey created;
            if (RegCreateKeyExW(root, part.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, created.Receive(),
                                nullptr) != ERROR_SUCCESS)
                return false;
            // Recorded level by level, so if a deeper level fails, the parents already made are
            // still removed at the end.
            createdKeys.push_back(part);
        }
        if (at == std::wstring::npos) return true;
    }
}

void ScratchValues::Save(const std::wstring& key, const std::wstring& name) {
    // Only the first state counts: if a value of 1 is set to 2 and then to 3, the second call
    // returns here and the restore gives 1.
    for (const Saved& earlier : saved)
        if (earlier.key == key && earlier.name == name) return;
    Saved value;
    value.key = key;
    value.name = name;
    const UniqueRegistryKey opened = OpenKey(root, key, KEY_QUERY_VALUE | view);
    DWORD size = 0;
    // The first query gets the size, the second the bytes. For a missing key or value `existed`
    // stays false, which makes Restore delete the value.
    if (opened && RegQueryValueExW(opened.Get(), name.c_str(), nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.data.resize(size);
        value.existed = RegQueryValueExW(opened.Get(), name.c_str(), nullptr, &value.type, value.data.data(), &size) ==
                        ERROR_SUCCESS;
        value.data.resize(size);
    }
    saved.push_back(std::move(value));
}

bool ScratchValues::SetRaw(const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                           DWORD size) {
    const NamedLock lock(kKeysLock);
    if (!lock.Held() || !Prepare(key)) return false;
    // This has to come before the write, or the test's own value would be saved as the old one.
    Save(key, name);
    const UniqueRegistryKey opened = OpenKey(root, key, KEY_SET_VALUE | view);
    return opened &&
           RegSetValueExW(opened.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool ScratchValues::SetString(const std::wstring& key, const std::wstring& name, const std::wstring& data, DWORD type) {
    // The terminator is counted: L"ab" is written as 6 bytes.
    return SetRaw(key, name, type, data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

bool ScratchValues::SetDword(const std::wstring& key, const std::wstring& name, DWORD value) {
    return SetRaw(key, name, REG_DWORD, &value, sizeof value);
}

bool ScratchValues::Remove(const std::wstring& key, const std::wstring& name) {
    const NamedLock lock(kKeysLock);
    if (!lock.Held()) return false;
    const UniqueRegistryKey opened = OpenKey(root, key, KEY_QUERY_VALUE | KEY_SET_VALUE | view);
    if (!opened) return false;
    Save(key, name);
    RegDeleteValueW(opened.Get(), name.c_str());
    // The query decides, not the deletion's result, so a value that was already missing also gives
    // true.
    return RegQueryValueExW(opened.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
}

void ScratchValues::Restore(const Saved& value) const {
    const UniqueRegistryKey opened = OpenKey(root, value.key, KEY_SET_VALUE | view);
    if (!opened) return;
    if (value.existed) {
        RegSetValueExW(opened.Get(), value.name.c_str(), 0, value.type, value.data.data(),
                       static_cast<DWORD>(value.data.size()));
    } else {
        RegDeleteValueW(opened.Get(), value.name.c_str());
    }
}

// Without the lock the values are still put back; the keys made here then stay rather than risk
// another process's creation.
void ScratchValues::RestoreAll() {
    const NamedLock lock(kKeysLock);
    for (auto value = saved.rbegin(); value != saved.rend(); ++value) Restore(*value);
    // Emptied so that the destructor, after an explicit RestoreAll, does not write the old values
    // a second time.
    saved.clear();
    if (!lock.Held()) {
        createdKeys.clear();
        return;
    }
    // Children go before parents: with A and A\B both made here, A is empty only once A\B is gone.
    for (auto key = createdKeys.rbegin(); key != createdKeys.rend(); ++key)
        if (KeyIsEmpty(root, view, *key)) RegDeleteKeyExW(root, key->c_str(), view, 0);
    createdKeys.clear();
}

}  // namespace testing_support
