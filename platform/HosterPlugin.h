#pragma once
// The binary contract between a host process and a plug-in DLL: the table the plug-in's export
// writes and the record the host passes to initialize. Shared by the plug-in and any host.
#include <cstddef>
#include <cstdint>

struct HosterInterface;

using HosterInitializeEntry = std::int32_t(__stdcall*)(void* object, const HosterInterface* host);
using HosterRunEntry = std::int32_t(__stdcall*)(void* object, std::uint32_t ignored);
using HosterStopEntry = std::int32_t(__stdcall*)(void* object);
using HosterAuxiliaryEntry = void(__stdcall*)(void* object, std::uint32_t ignored);
using HosterDestroyEntry = void(__stdcall*)(void* object);
using HosterGetTextEntry = const wchar_t*(__stdcall*)(void* hostContext);
using HosterFreeTextEntry = void(__stdcall*)(const wchar_t* text);
using HosterCreateContextEntry = void*(__stdcall*)(void* destination, std::uint32_t length);

#pragma pack(push, 4)
struct HosterPluginContext {
    void* object;
    HosterInitializeEntry initialize;
    HosterRunEntry run;
    HosterStopEntry stop;
    HosterAuxiliaryEntry auxiliary;
    HosterDestroyEntry destroy;
};

struct HosterInterface {
    std::uint32_t reserved0;
    void* hostContext;
    HosterGetTextEntry getText;
    std::uint32_t reserved12;
    std::uint32_t reserved16;
    HosterFreeTextEntry freeText;
};
#pragma pack(pop)

static_assert(sizeof(void*) == 4, "the host contract is 32-bit");
static_assert(sizeof(HosterPluginContext) == 24, "the context table is six 32-bit words");
static_assert(offsetof(HosterPluginContext, destroy) == 20, "destroy is the sixth word");
static_assert(offsetof(HosterInterface, getText) == 8, "getText is at offset 8");
static_assert(offsetof(HosterInterface, freeText) == 20, "freeText is at offset 20");

// The plug-in's only export, by its decorated name.
constexpr char kHosterCreateContextExport[] = "_HosterPluginCreateContext@8";
