#pragma once
// Sole owner of an open registry key: the key is closed on every way out of the scope.

#include <windows.h>

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { Close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY Get() const { return handle_; }
    // Receives a freshly opened key; any key held before is closed first.
    HKEY* Receive()
    {
        Close();
        return &handle_;
    }
    void Close()
    {
        if (handle_ != nullptr) {
            RegCloseKey(handle_);
            handle_ = nullptr;
        }
    }

private:
    HKEY handle_ = nullptr;
};
