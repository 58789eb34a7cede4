#pragma once
#include <windows.h>

namespace QvZrbLogging {

// A single owner of one platform resource: released on every path by construction.
template <typename Traits>
class Win32Owner {
public:
    using Type = typename Traits::Type;

    Win32Owner() = default;
    explicit Win32Owner(Type value) : value(value) {}
    ~Win32Owner() { Reset(); }
    Win32Owner(const Win32Owner&) = delete;
    Win32Owner& operator=(const Win32Owner&) = delete;
    Win32Owner(Win32Owner&& other) noexcept : value(other.Release()) {}
    Win32Owner& operator=(Win32Owner&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    Type Get() const { return value; }
    explicit operator bool() const { return value != Traits::Invalid(); }
    // For out-parameters of the platform functions: whatever was owned before is released.
    Type* Receive() {
        Reset();
        return &value;
    }
    Type Release() {
        Type released = value;
        value = Traits::Invalid();
        return released;
    }
    void Reset(Type replacement = Traits::Invalid()) {
        if (value != Traits::Invalid()) Traits::Close(value);
        value = replacement;
    }

private:
    Type value = Traits::Invalid();
};

struct KernelHandleTraits {
    using Type = HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type handle) { CloseHandle(handle); }
};

// CreateFileW answers failure with INVALID_HANDLE_VALUE, not null.
struct FileHandleTraits {
    using Type = HANDLE;
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { CloseHandle(handle); }
};

struct FindHandleTraits {
    using Type = HANDLE;
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { FindClose(handle); }
};

struct RegistryKeyTraits {
    using Type = HKEY;
    static Type Invalid() { return nullptr; }
    static void Close(Type key) { RegCloseKey(key); }
};

// SIDs built by AllocateAndInitializeSid.
struct AllocatedSidTraits {
    using Type = PSID;
    static Type Invalid() { return nullptr; }
    static void Close(Type sid) { FreeSid(sid); }
};

// Memory the platform hands out with LocalAlloc (converted SID texts, security descriptors).
struct LocalMemoryTraits {
    using Type = HLOCAL;
    static Type Invalid() { return nullptr; }
    static void Close(Type memory) { LocalFree(memory); }
};

// Views that MapViewOfFile hands out.
struct MappedViewTraits {
    using Type = void*;
    static Type Invalid() { return nullptr; }
    static void Close(Type view) { UnmapViewOfFile(view); }
};

using UniqueHandle = Win32Owner<KernelHandleTraits>;
using UniqueFileHandle = Win32Owner<FileHandleTraits>;
using UniqueFindHandle = Win32Owner<FindHandleTraits>;
using UniqueRegistryKey = Win32Owner<RegistryKeyTraits>;
using UniqueAllocatedSid = Win32Owner<AllocatedSidTraits>;
using UniqueLocalMemory = Win32Owner<LocalMemoryTraits>;
using UniqueMappedView = Win32Owner<MappedViewTraits>;

}  // namespace QvZrbLogging
