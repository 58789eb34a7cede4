#pragma once
// Sole owner of an open registry key; closed on every way out of the scope. (The library search
// uses the registry directly: its folder reaches the registry wrapper's text helpers only.)

#include <windows.h>

class ScopedKey {
public:
    ScopedKey() = default;
    ~ScopedKey()
    {
        if (key != nullptr) RegCloseKey(key);
    }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;

    HKEY get() const { return key; }
    HKEY* receive() { return &key; }

private:
    HKEY key = nullptr;
};
