#pragma once
// The settings platform library kpapi32.dll: its twelve functions, the parameter and command
// records and the multi-string block. Every function is __cdecl and exported undecorated;
// declared without __declspec(dllimport) so that calls go through the delay-load stubs.
#include <cstddef>
#include <cstdint>
#include <cstring>

using QVKP_ConnectCallback = std::int32_t(__cdecl*)(void* context);
using QVKP_SettingsChangedCallback = std::int32_t(__cdecl*)(std::uint32_t ignored, void* userData, const char* json);

constexpr std::uint32_t kQVKPParametersSize = 24;
constexpr std::uint32_t kQVKPParametersVersion = 2;
constexpr char kQVKPAsyncOption[] = "ASYNC=1";

#pragma pack(push, 4)
struct QVKP_Parameters {
    std::uint32_t size;     // kQVKPParametersSize
    std::uint32_t version;  // kQVKPParametersVersion
    const char* options;    // kQVKPAsyncOption
    void* userData;         // returned by QVKP_QueryUserData
    QVKP_ConnectCallback onConnect;
    QVKP_ConnectCallback onDisconnect;
};

// Command records start with their own size, which is also ExecuteCommand's last argument.
constexpr std::uint32_t kQVKPCommandSubscribe = 3;
constexpr std::uint32_t kQVKPCommandSetSettingsCallback = 4;
constexpr std::uint32_t kQVKPCommandNotify = 7;

struct QVKP_SubscribeCommand {  // code 3, {"sub":[names...]}
    std::uint32_t size;         // 8
    const char* json;
};

struct QVKP_SettingsCallbackCommand {  // code 4
    std::uint32_t size;                // 12
    QVKP_SettingsChangedCallback callback;
    void* userData;
};

struct QVKP_NotifyCommand {  // code 7, {"rl":name,"rv":value}
    std::uint32_t size;      // 16
    const char* json;
    std::uint32_t reserved8;   // 0
    std::uint32_t reserved12;  // 0
};

// Multi-string block: the string count at offset 8, that many UTF-16 text pointers from 12.
struct QVKP_MultiStringHeader {
    std::uint32_t reserved0;
    std::uint32_t reserved4;
    std::uint32_t count;
};
#pragma pack(pop)

constexpr std::size_t kQVKPMultiStringTextsOffset = 12;

static_assert(sizeof(void*) == 4, "the settings platform interface is 32-bit");
static_assert(sizeof(QVKP_Parameters) == 24, "parameter record is six words");
static_assert(offsetof(QVKP_Parameters, userData) == 12, "user data is the fourth word");
static_assert(offsetof(QVKP_Parameters, onDisconnect) == 20, "on-disconnect is the sixth word");
static_assert(sizeof(QVKP_SubscribeCommand) == 8, "command 3 record is 8 bytes");
static_assert(sizeof(QVKP_SettingsCallbackCommand) == 12, "command 4 record is 12 bytes");
static_assert(sizeof(QVKP_NotifyCommand) == 16, "command 7 record is 16 bytes");
static_assert(offsetof(QVKP_MultiStringHeader, count) == 8, "string count at offset 8");
static_assert(sizeof(QVKP_MultiStringHeader) == kQVKPMultiStringTextsOffset, "texts follow at 12");

// Readers of a block handed out by QVKP_GetSettingMultiString.
inline std::uint32_t QVKP_MultiStringCount(const void* block) {
    std::uint32_t count;
    std::memcpy(&count, static_cast<const char*>(block) + offsetof(QVKP_MultiStringHeader, count), sizeof count);
    return count;
}

inline const wchar_t* QVKP_MultiStringText(const void* block, std::uint32_t index) {
    const wchar_t* text;
    std::memcpy(&text, static_cast<const char*>(block) + kQVKPMultiStringTextsOffset + index * sizeof text,
                sizeof text);
    return text;
}

extern "C" {
std::int32_t __cdecl QVKP_DelayLoadInitialize(void);
std::int32_t __cdecl QVKP_InitializeScanningPlatformContext(const QVKP_Parameters* params, void** context);
// No callback of the context runs after this returns.
std::int32_t __cdecl QVKP_UninitializeScanningPlatformContext(void* context);
// Returns the parameter record's user data, not a status.
void* __cdecl QVKP_QueryUserData(void* context);
std::int32_t __cdecl QVKP_ExecuteCommand(void* context, std::uint32_t code, const void* record,
                                         std::uint32_t recordSize);
std::int32_t __cdecl QVKP_GetSettingInt(const char* name, std::int32_t* value);
std::int32_t __cdecl QVKP_GetSettingString(const char* name, wchar_t** text);
std::int32_t __cdecl QVKP_GetSettingMultiString(const char* name, void** block);
std::int32_t __cdecl QVKP_QuerySettingValue(const char* name, char** json);
std::int32_t __cdecl QVKP_SetSettingInt(const char* name, std::int32_t value);
std::int32_t __cdecl QVKP_SetSettingString(const char* name, const wchar_t* text);
// Everything the library hands out goes back through here, with zero as the first argument.
std::int32_t __cdecl QVKP_FreeMemory(std::uint32_t zero, void* block);
}

constexpr char kQVKPLibraryName[] = "kpapi32.dll";
