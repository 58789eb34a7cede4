#pragma once
// Registry values changed in place for one test, under keys the test does not own (the product's
// own paths, the shell's folders). At the end every value is as it was before: put back, or
// removed if it was not there; keys this object created are removed again when they are empty.
//
// Tests running at the same time change values below the same keys (a product's key, the
// namespaces' parent). A key is made one level at a time, and a key with values but no subkeys
// can be deleted: another process removing a key it made and found empty could pull it away from
// under a creation, or take a value just written with it. So every ScratchValues of a prefix
// makes keys and sets a value, and removes the keys it made, under one named lock; the keys it
// finds are never removed. A key made here that holds another process's values at the end stays
// (it is not empty), and may then stay behind empty once that process is done too.
#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

class ScratchValues {
public:
    // view is 0 or a KEY_WOW64_* flag.
    explicit ScratchValues(HKEY root = HKEY_LOCAL_MACHINE, REGSAM view = 0);
    ~ScratchValues();
    ScratchValues(const ScratchValues&) = delete;
    ScratchValues& operator=(const ScratchValues&) = delete;

    bool SetString(const std::wstring& key, const std::wstring& name, const std::wstring& data, DWORD type = REG_SZ);
    // `data` as given, terminators included (for multi-strings).
    bool SetRaw(const std::wstring& key, const std::wstring& name, DWORD type, const void* data, DWORD size);
    bool SetDword(const std::wstring& key, const std::wstring& name, DWORD value);
    // Removes the value for now; true if the key is there and the value is not.
    bool Remove(const std::wstring& key, const std::wstring& name);
    // Makes the key, and every key above it, where missing; true if it is there now.
    bool MakeKey(const std::wstring& key) { return Prepare(key); }
    // Puts every value changed so far back as it was and removes the keys made for them.
    void RestoreAll();

private:
    struct Saved {
        std::wstring key;
        std::wstring name;
        bool existed = false;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };

    bool Prepare(const std::wstring& key);
    void Save(const std::wstring& key, const std::wstring& name);
    void Restore(const Saved& saved) const;

    HKEY root;
    REGSAM view;
    std::vector<Saved> saved;               // the first state of each value changed, in change order
    std::vector<std::wstring> createdKeys;  // in creation order, parents first
};

}  // namespace testing_support
