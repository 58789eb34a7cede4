#pragma once
// One owner for every platform resource: a handle, key, module, block or SID is released on
// every path by construction. Traits name the resource's type, its empty value and how it is
// released; the aliases below cover what the project owns.

#include <windows.h>

namespace qv::base {

// Sole owner of one resource. Releasing leaves the thread's last-error code as it was, so an
// owner going out of scope never hides the code of the call that failed before it.
template <typename Traits>
class UniqueAny {
public:
    using Type = typename Traits::Type;

    UniqueAny() = default;
    explicit UniqueAny(Type value) : value(value) {}
    ~UniqueAny() { Reset(); }
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    UniqueAny(UniqueAny&& other) noexcept : value(other.Release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    Type Get() const { return value; }
    bool IsValid() const { return Traits::IsValid(value); }
    explicit operator bool() const { return IsValid(); }

    // For out-parameters of the platform functions: whatever was owned before is released.
    Type* Receive() {
        Reset();
        return &value;
    }
    // Hands the resource to the caller, who releases it.
    Type Release() {
        Type released = value;
        value = Traits::Empty();
        return released;
    }
    // Takes the old resource out before releasing it, so that a release that reaches this owner
    // again (a platform callback, a second close) finds it empty.
    void Reset(Type replacement = Traits::Empty()) {
        Type old = value;
        value = replacement;
        if (Traits::IsValid(old)) {
            const DWORD lastError = GetLastError();
            Traits::Close(old);
            SetLastError(lastError);
        }
    }

private:
    Type value = Traits::Empty();
};

// Traits for a resource whose only empty value is `Empty()`.
template <typename T, T (*EmptyValue)(), void (*CloseFunction)(T)>
struct SimpleTraits {
    using Type = T;
    static Type Empty() { return EmptyValue(); }
    static bool IsValid(Type value) { return value != EmptyValue(); }
    static void Close(Type value) { CloseFunction(value); }
};

namespace detail {
inline HANDLE NullHandle() { return nullptr; }
inline HANDLE InvalidHandle() { return INVALID_HANDLE_VALUE; }
inline void CloseKernelHandle(HANDLE handle) { CloseHandle(handle); }
inline void CloseFind(HANDLE handle) { FindClose(handle); }
inline HKEY NullKey() { return nullptr; }
inline void CloseKey(HKEY key) { RegCloseKey(key); }
inline HMODULE NullModule() { return nullptr; }
inline void ReleaseModule(HMODULE module) { FreeLibrary(module); }
inline HLOCAL NullLocal() { return nullptr; }
inline void FreeLocal(HLOCAL memory) { LocalFree(memory); }
inline PSID NullSid() { return nullptr; }
inline void FreeAllocatedSid(PSID sid) { FreeSid(sid); }
inline void* NullView() { return nullptr; }
inline void UnmapView(void* view) { UnmapViewOfFile(view); }
}  // namespace detail

// Kernel objects whose creating call answers failure with null: events, mutexes, mappings,
// processes, threads, tokens.
using UniqueHandle = UniqueAny<SimpleTraits<HANDLE, detail::NullHandle, detail::CloseKernelHandle>>;
// CreateFileW answers failure with INVALID_HANDLE_VALUE, not null.
using UniqueFileHandle = UniqueAny<SimpleTraits<HANDLE, detail::InvalidHandle, detail::CloseKernelHandle>>;
using UniqueFindHandle = UniqueAny<SimpleTraits<HANDLE, detail::InvalidHandle, detail::CloseFind>>;
using UniqueRegistryKey = UniqueAny<SimpleTraits<HKEY, detail::NullKey, detail::CloseKey>>;
using UniqueModule = UniqueAny<SimpleTraits<HMODULE, detail::NullModule, detail::ReleaseModule>>;
// Memory the platform hands out with LocalAlloc (converted SID texts, security descriptors).
using UniqueLocalMemory = UniqueAny<SimpleTraits<HLOCAL, detail::NullLocal, detail::FreeLocal>>;
// SIDs built by AllocateAndInitializeSid.
using UniqueAllocatedSid = UniqueAny<SimpleTraits<PSID, detail::NullSid, detail::FreeAllocatedSid>>;
// Views that MapViewOfFile hands out.
using UniqueMappedView = UniqueAny<SimpleTraits<void*, detail::NullView, detail::UnmapView>>;

}  // namespace qv::base
