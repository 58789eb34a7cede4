#pragma once
// One owner for every platform resource: a handle, key, module, block or SID is released on
// every path by construction. Traits name the resource's type, its empty value and how it is
// released; the aliases below cover what the project owns.

#include <windows.h>

#include "base/LastErrorKeeper.h"
#include "base/UniqueAnyCore.h"

namespace qv::base {

namespace detail {
inline HANDLE NullHandle() { return nullptr; }
inline HANDLE InvalidHandle() { return INVALID_HANDLE_VALUE; }
inline void CloseKernelHandle(HANDLE handle) { CloseHandle(handle); }
inline void CloseFind(HANDLE handle) { FindClose(handle); }
inline void CloseChangeNotification(HANDLE handle) { FindCloseChangeNotification(handle); }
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
inline wchar_t* NullEnvironment() { return nullptr; }
inline void FreeEnvironment(wchar_t* block) { FreeEnvironmentStringsW(block); }
}  // namespace detail

// Kernel objects whose creating call answers failure with null: events, mutexes, mappings,
// processes, threads, tokens.
using UniqueHandle = UniqueAny<SimpleTraits<HANDLE, detail::NullHandle, detail::CloseKernelHandle>>;
// CreateFileW answers failure with INVALID_HANDLE_VALUE, not null.
using UniqueFileHandle = UniqueAny<SimpleTraits<HANDLE, detail::InvalidHandle, detail::CloseKernelHandle>>;
using UniqueFindHandle = UniqueAny<SimpleTraits<HANDLE, detail::InvalidHandle, detail::CloseFind>>;
// FindFirstChangeNotificationW's handle, also INVALID_HANDLE_VALUE-empty.
using UniqueChangeNotification =
    UniqueAny<SimpleTraits<HANDLE, detail::InvalidHandle, detail::CloseChangeNotification>>;
using UniqueRegistryKey = UniqueAny<SimpleTraits<HKEY, detail::NullKey, detail::CloseKey>>;
using UniqueModule = UniqueAny<SimpleTraits<HMODULE, detail::NullModule, detail::ReleaseModule>>;
// Memory the platform hands out with LocalAlloc (converted SID texts, security descriptors).
using UniqueLocalMemory = UniqueAny<SimpleTraits<HLOCAL, detail::NullLocal, detail::FreeLocal>>;
// SIDs built by AllocateAndInitializeSid.
using UniqueAllocatedSid = UniqueAny<SimpleTraits<PSID, detail::NullSid, detail::FreeAllocatedSid>>;
// Views that MapViewOfFile hands out.
using UniqueMappedView = UniqueAny<SimpleTraits<void*, detail::NullView, detail::UnmapView>>;
// The environment block that GetEnvironmentStringsW hands out.
using UniqueEnvironmentStrings = UniqueAny<SimpleTraits<wchar_t*, detail::NullEnvironment, detail::FreeEnvironment>>;

}  // namespace qv::base
