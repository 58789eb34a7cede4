// The floor's delay-load routine, which every delay-load stub of the floor reaches: each library
// is loaded from its known full path (the stand-ins' folder of this build), each import looked up
// by its import-table name. No search, no exception: an import that cannot be bound answers as
// its library's refusal would (a failing status, a null handle, a driver that did not apply), so
// that the floor fails its initialize or its run instead of the host.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "FloorLibraryFolder.h"
#include "base/Text.h"
#include "delayload/DelayLoadRecords.h"
#include "platform/KIV2Api.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

using qv::delayload::DelayLoadDescriptor;

template <typename T>
T* FromRva(std::uint32_t rva) {
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(&__ImageBase) + rva);
}

std::int32_t __cdecl RefusedStatus() { return 1; }
void* __cdecl RefusedHandle() { return nullptr; }
std::int32_t __stdcall RefusedDriver(void*, std::uint32_t, const KIV2Buffer*) { return 0; }

template <typename Function>
FARPROC AsImport(Function* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

// What an unbound import answers; every import not named here returns a status (cdecl, or
// stdcall without arguments, which clean the stack alike).
FARPROC Refusal(const char* name) {
    if (std::strcmp(name, "KIV2RegisterPlugin") == 0 || std::strcmp(name, "QVKP_QueryUserData") == 0)
        return AsImport(&RefusedHandle);
    if (std::strcmp(name, "_KIV2ConfigureDriver@12") == 0) return AsImport(&RefusedDriver);
    return AsImport(&RefusedStatus);
}

HMODULE LoadKnownLibrary(const char* name) {
    const std::wstring file = qv::base::AnsiToUtf16(name);
    if (file.empty()) return nullptr;
    return LoadLibraryW((std::wstring(kFloorLibraryFolder) + L"\\" + file).c_str());
}

// The module of the descriptor's library, loaded once; a thread that lost the race drops its own.
HMODULE ModuleOf(const DelayLoadDescriptor& descriptor) {
    auto* slot = FromRva<HMODULE>(descriptor.moduleHandle);
    HMODULE module = *reinterpret_cast<HMODULE volatile*>(slot);
    if (module != nullptr) return module;
    module = LoadKnownLibrary(FromRva<const char>(descriptor.libraryName));
    if (module == nullptr) return nullptr;
    void* previous = InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(slot), module, nullptr);
    if (previous == nullptr) return module;
    FreeLibrary(module);
    return static_cast<HMODULE>(previous);
}

}  // namespace

extern "C" FARPROC WINAPI __delayLoadHelper2(const DelayLoadDescriptor* descriptor, FARPROC* importSlot) {
    // The toolchain writes descriptors with relative addresses only; anything else is not readable here.
    if ((descriptor->attributes & qv::delayload::kDelayLoadAttributeRva) == 0) return AsImport(&RefusedStatus);
    const auto index = importSlot - FromRva<FARPROC>(descriptor->importAddressTable);
    const IMAGE_THUNK_DATA32& entry = FromRva<IMAGE_THUNK_DATA32>(descriptor->importNameTable)[index];
    // Both libraries' tables name every import; an ordinal never occurs.
    if (IMAGE_SNAP_BY_ORDINAL32(entry.u1.Ordinal)) return AsImport(&RefusedStatus);
    const char* name = reinterpret_cast<const char*>(FromRva<IMAGE_IMPORT_BY_NAME>(entry.u1.AddressOfData)->Name);
    HMODULE module = ModuleOf(*descriptor);
    FARPROC function = module != nullptr ? GetProcAddress(module, name) : nullptr;
    if (function == nullptr) return Refusal(name);
    InterlockedExchangePointer(reinterpret_cast<void* volatile*>(importSlot), reinterpret_cast<void*>(function));
    return function;
}
