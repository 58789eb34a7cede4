#pragma once
// The floor of the plug-in's start: the same host contract and exactly the closed-library calls of
// the plug-in's start-up and teardown, made directly, and nothing else (no log, no installation
// namespace, no library search: both libraries come from known paths, FloorDelayLoad.cpp).
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/UniqueAny.h"
#include "platform/HosterPlugin.h"

namespace startup_bench {

class FloorPlugin {
public:
    FloorPlugin();

    // Takes the host text, then calls both libraries' initialisation entries. 0, or 1 when a
    // library could not be bound or refused.
    std::int32_t Initialize(const HosterInterface* host);
    // Registers with the core, opens the platform context, registers the settings callback,
    // subscribes, reads both settings, configures the driver once; waits for the stop event;
    // closes the context and removes the registration.
    std::int32_t Run();
    // Nonzero when the stop event was set.
    std::int32_t Stop();

private:
    static std::int32_t __stdcall OnMessage(void*, std::uint32_t, std::uint32_t, void*, std::uint32_t,
                                            std::uint32_t* out);
    static std::int32_t __cdecl OnConnection(void*);
    static std::int32_t __cdecl OnSettingsChanged(std::uint32_t, void*, const char*);

    void ConfigureDriver(void* core);

    qv::base::UniqueHandle stopEvent;
    std::wstring hostText;
};

}  // namespace startup_bench
