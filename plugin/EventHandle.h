#pragma once
#include <windows.h>

// Owns a kernel event handle; null while none could be created.
class EventHandle {
public:
    EventHandle() = default;
    explicit EventHandle(HANDLE handle) : handle(handle) {}
    ~EventHandle() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    EventHandle(const EventHandle&) = delete;
    EventHandle& operator=(const EventHandle&) = delete;

    HANDLE get() const { return handle; }

private:
    HANDLE handle = nullptr;
};
