#pragma once
// The KIV core library kiv2_api32.dll: its four functions and the records they take.
// Declared without __declspec(dllimport): the plug-in reaches them through delay-load stubs,
// and a call through an __imp_ pointer would skip the stub on i686.
#include <cstddef>
#include <cstdint>
#include <cstring>

// Called by the core on a thread of its own; `out` points at two result words.
using KIV2MessageCallback = std::int32_t(__stdcall*)(void* first, std::uint32_t seqId, std::uint32_t code, void* fourth,
                                                     std::uint32_t size, std::uint32_t* out);

constexpr std::uint32_t kKIV2RegistrationRecordSize = 89;
constexpr std::uint32_t kKIV2RegistrationKind = 30101;
constexpr std::uint32_t kKIV2DriverCodeDnsIsolation = 20101;

// Byte-packed: the core reads the fields at odd offsets. Zero-fill before setting fields.
#pragma pack(push, 1)
struct KIV2RegistrationRecord {
    std::uint32_t size;       // kKIV2RegistrationRecordSize
    std::uint32_t kind;       // kKIV2RegistrationKind
    std::uint32_t reserved8;  // 0
    std::uint8_t enabled;     // 1
    void* object;             // the registering object; opaque to the core
    KIV2MessageCallback onMessage;
    std::uint32_t reserved21;     // 0
    void* stopEvent;              // the plug-in's stop event handle
    std::uint8_t reserved29[60];  // zero
};
#pragma pack(pop)

static_assert(sizeof(void*) == 4, "the KIV core interface is 32-bit");
static_assert(sizeof(KIV2RegistrationRecord) == 89, "registration record is 89 bytes");
static_assert(offsetof(KIV2RegistrationRecord, size) == 0, "size at 0");
static_assert(offsetof(KIV2RegistrationRecord, kind) == 4, "kind at 4");
static_assert(offsetof(KIV2RegistrationRecord, reserved8) == 8, "word at 8");
static_assert(offsetof(KIV2RegistrationRecord, enabled) == 12, "byte at 12");
static_assert(offsetof(KIV2RegistrationRecord, object) == 13, "object at 13");
static_assert(offsetof(KIV2RegistrationRecord, onMessage) == 17, "callback at 17");
static_assert(offsetof(KIV2RegistrationRecord, reserved21) == 21, "word at 21");
static_assert(offsetof(KIV2RegistrationRecord, stopEvent) == 25, "stop event at 25");
static_assert(offsetof(KIV2RegistrationRecord, reserved29) == 29, "zero tail at 29");

// A registration as the core expects it: every fixed field set, everything else zero.
inline KIV2RegistrationRecord KIV2Registration(KIV2MessageCallback onMessage, void* object, void* stopEvent) {
    KIV2RegistrationRecord record;
    std::memset(&record, 0, sizeof record);
    record.size = kKIV2RegistrationRecordSize;
    record.kind = kKIV2RegistrationKind;
    record.enabled = 1;
    record.object = object;
    record.onMessage = onMessage;
    record.stopEvent = stopEvent;
    return record;
}

// Describes a blob for the duration of one call.
#pragma pack(push, 4)
struct KIV2Buffer {
    const std::uint8_t* data;
    std::uint32_t size;
};
#pragma pack(pop)
static_assert(sizeof(KIV2Buffer) == 8, "KIV2Buffer is two 32-bit words");

extern "C" {
// Non-null handle: registered. Null: refused; make no further core call.
void* __cdecl KIV2RegisterPlugin(const KIV2RegistrationRecord* record);
std::int32_t __cdecl KIV2RemovePlugin(void* core);
// Exported as "_KIV2ConfigureDriver@12". Low byte of the result nonzero: applied.
std::int32_t __stdcall KIV2ConfigureDriver(void* core, std::uint32_t code, const KIV2Buffer* blob);
// Exported as "_KIV2DelayLoadHelper@0"; calling it only binds the library.
std::int32_t __stdcall KIV2DelayLoadHelper(void);
}

constexpr char kKIV2LibraryName[] = "kiv2_api32.dll";
constexpr char kKIV2RegisterPluginExport[] = "KIV2RegisterPlugin";
constexpr char kKIV2RemovePluginExport[] = "KIV2RemovePlugin";
constexpr char kKIV2ConfigureDriverExport[] = "_KIV2ConfigureDriver@12";
constexpr char kKIV2DelayLoadHelperExport[] = "_KIV2DelayLoadHelper@0";
