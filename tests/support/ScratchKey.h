#pragma once
// A registry key of its own for one test, removed with everything below it at the end.
// Tests of several processes share a prefix, so the name carries the process id.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/UniqueAny.h"
#include "tests/support/UniqueName.h"

namespace testing_support {

class ScratchKey {
public:
    // parent is the path below root (may be empty), e.g. L"Software"; view is 0 or a
    // KEY_WOW64_* flag.
    ScratchKey(HKEY root, const std::wstring& parent, REGSAM view = 0,
               const std::wstring& name = UniqueName(L"QvRegistryTest"));
    ~ScratchKey();
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    HKEY Handle() const { return key.Get(); }
    const std::wstring& Path() const { return path; }
    const std::wstring& Name() const { return name; }
    bool Valid() const { return key.IsValid(); }

    // Direct registry access, independent of the wrapper under test. sub is relative to the key.
    LONG Set(const std::wstring& sub, const std::wstring& value, DWORD type, const void* data, DWORD size) const;
    LONG SetText(const std::wstring& sub, const std::wstring& value, DWORD type, const std::wstring& units) const;
    // Reads type and bytes; false when the value or key is missing.
    bool Get(const std::wstring& sub, const std::wstring& value, DWORD* type, std::vector<std::uint8_t>* data) const;
    bool Exists(const std::wstring& sub) const;

private:
    void DeleteTree() const;

    HKEY root;
    REGSAM view;
    std::wstring name;
    std::wstring path;
    qv::base::UniqueRegistryKey key;
};

}  // namespace testing_support
