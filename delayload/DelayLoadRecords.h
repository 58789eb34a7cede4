#pragma once
// The delay-load records of the PE format and the platform's delay-load failure exceptions.
// The layouts are the published ones; a library built with another toolchain raises the same
// codes with the same record, so a guard can read the failure of any module.

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace qv::delayload {

// One per delay-loaded library. With kDelayLoadAttributeRva set, every address field is relative
// to the base of the module that holds the descriptor; without it they are plain addresses.
struct DelayLoadDescriptor {
    std::uint32_t attributes;
    std::uint32_t libraryName;
    std::uint32_t moduleHandle;
    std::uint32_t importAddressTable;
    std::uint32_t importNameTable;
    std::uint32_t boundImportAddressTable;
    std::uint32_t unloadInformationTable;
    std::uint32_t timeDateStamp;
};
static_assert(sizeof(DelayLoadDescriptor) == 32, "delay-load descriptor is 32 bytes");

constexpr std::uint32_t kDelayLoadAttributeRva = 1;

// The import being bound: by name (importByName nonzero) or by ordinal.
struct DelayLoadProcedure {
    std::uint32_t importByName;
    union {
        const char* name;
        std::uint32_t ordinal;
    };
};

// Filled by the binding and handed to every failure exception as its only parameter. A handler
// that resumes execution may store a replacement address in `function`.
struct DelayLoadInformation {
    std::uint32_t size;  // sizeof(DelayLoadInformation)
    const DelayLoadDescriptor* descriptor;
    FARPROC* importSlot;
    const char* libraryName;
    DelayLoadProcedure procedure;
    HMODULE module;
    FARPROC function;
    DWORD lastError;
};
static_assert(sizeof(void*) == 4, "the delay-load records are laid out for 32-bit modules");
static_assert(sizeof(DelayLoadInformation) == 36, "delay-load information is 36 bytes");
static_assert(offsetof(DelayLoadInformation, libraryName) == 12, "library name at 12");
static_assert(offsetof(DelayLoadInformation, module) == 24, "module handle at 24");
static_assert(offsetof(DelayLoadInformation, lastError) == 32, "last error at 32");

constexpr DWORD kDelayLoadInvalidParameter = 0xC06D0057;  // descriptor without relative addresses
constexpr DWORD kDelayLoadModuleNotFound = 0xC06D007E;
constexpr DWORD kDelayLoadProcedureNotFound = 0xC06D007F;

}  // namespace qv::delayload
