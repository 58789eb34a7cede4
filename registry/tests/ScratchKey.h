#pragma once
// A registry key of its own for one test, removed with everything below it at the end.
// Tests of several processes share a prefix, so the name carries the process id.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class ScratchKey {
public:
    // A name no other test process uses at the same time.
    static std::wstring UniqueName(const std::wstring& stem = L"QvRegistryTest")
    {
        static std::atomic<unsigned> counter{0};
        return stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(counter++);
    }

    // parent is the path below root (may be empty), e.g. L"Software"; view is 0 or a
    // KEY_WOW64_* flag.
    ScratchKey(HKEY root, const std::wstring& parent, REGSAM view = 0,
               const std::wstring& name = UniqueName())
        : root_(root), view_(view), name_(name)
    {
        path_ = parent.empty() ? name_ : parent + L"\\" + name_;
        RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr,
                        &handle_, nullptr);
    }
    ~ScratchKey()
    {
        if (handle_ != nullptr)
            RegCloseKey(handle_);
        RegDeleteTreeW_(path_);
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    HKEY Handle() const { return handle_; }
    const std::wstring& Path() const { return path_; }
    const std::wstring& Name() const { return name_; }
    bool Valid() const { return handle_ != nullptr; }

    // Direct registry access, independent of the wrapper under test. sub is relative to the key.
    LONG Set(const std::wstring& sub, const std::wstring& name, DWORD type, const void* data,
             DWORD size) const
    {
        HKEY key = nullptr;
        LONG status = RegCreateKeyExW(handle_, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &key, nullptr);
        if (status != ERROR_SUCCESS)
            return status;
        status = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
        return status;
    }
    LONG SetText(const std::wstring& sub, const std::wstring& name, DWORD type,
                 const std::wstring& units) const
    {
        return Set(sub, name, type, units.data(), static_cast<DWORD>(units.size() * 2));
    }
    // Reads type and bytes; false when the value or key is missing.
    bool Get(const std::wstring& sub, const std::wstring& name, DWORD* type,
             std::vector<std::uint8_t>* data) const
    {
        DWORD size = 0;
        if (RegGetValueW(handle_, sub.empty() ? nullptr : sub.c_str(), name.c_str(),
                         RRF_RT_ANY | RRF_NOEXPAND, type, nullptr, &size) != ERROR_SUCCESS)
            return false;
        data->assign(size, 0);
        if (size == 0)
            return true;
        return RegGetValueW(handle_, sub.empty() ? nullptr : sub.c_str(), name.c_str(),
                            RRF_RT_ANY | RRF_NOEXPAND, type, data->data(), &size) == ERROR_SUCCESS;
    }
    bool Exists(const std::wstring& sub) const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(handle_, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

private:
    void RegDeleteTreeW_(const std::wstring& path) const
    {
        HKEY parent = nullptr;
        if (RegOpenKeyExW(root_, path.c_str(), 0, KEY_ALL_ACCESS | view_, &parent) ==
            ERROR_SUCCESS) {
            RegDeleteTreeW(parent, nullptr);
            RegCloseKey(parent);
        }
        RegDeleteKeyExW(root_, path.c_str(), view_, 0);
    }

    HKEY root_;
    REGSAM view_;
    HKEY handle_ = nullptr;
    std::wstring name_;
    std::wstring path_;
};
