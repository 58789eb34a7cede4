#include "bench/floor/FloorPlugin.h"

#include <vector>

#include "bench/StartupSettings.h"
#include "dns/SettingNames.h"
#include "msgpack/EncodeIsolation.h"
#include "platform/KIV2Api.h"
#include "platform/KPApi.h"
#include "settings/PlatformBuffer.h"
#include "settings/PlatformContext.h"

namespace startup_bench {
namespace {

// The plug-in's subscription text for its two settings, as it serialises it.
constexpr char kSubscription[] = R"({"sub":["kp.prop.kiv.isolation.en","kp.prop.kiv.isolation.domains"]})";

}  // namespace

FloorPlugin::FloorPlugin() : stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

std::int32_t FloorPlugin::Initialize(const HosterInterface* host) {
    if (host != nullptr && host->getText != nullptr) {
        const wchar_t* text = host->getText(host->hostContext);
        hostText = text != nullptr ? text : L"";
        if (host->freeText != nullptr) host->freeText(text);
    }
    ResetEvent(stopEvent.Get());
    if (KIV2DelayLoadHelper() != 0) return 1;
    return QVKP_DelayLoadInitialize() != 0 ? 1 : 0;
}

std::int32_t __stdcall FloorPlugin::OnMessage(void*, std::uint32_t, std::uint32_t, void*, std::uint32_t,
                                              std::uint32_t* out) {
    out[0] = 0;
    out[1] = 0;
    return 0;
}

std::int32_t __cdecl FloorPlugin::OnConnection(void*) { return 0; }

std::int32_t __cdecl FloorPlugin::OnSettingsChanged(std::uint32_t, void*, const char*) { return 0; }

// Both settings read as the plug-in reads them; the list goes to the driver as the benchmark
// stored it, since the floor parses nothing.
void FloorPlugin::ConfigureDriver(void* core) {
    std::int32_t isolation = 0;
    if (QVKP_GetSettingInt(kiv2::um::kIsolationEnabledSetting, &isolation) != 0) isolation = 0;
    {
        lm::PlatformBuffer<char> text;
        // A failed call hands out no block: what it left in the out-parameter is not ours to free.
        if (QVKP_QuerySettingValue(kiv2::um::kIsolationDomainsSetting, text.Receive()) != 0)
            static_cast<void>(text.Release());
    }
    const std::vector<std::uint8_t> blob = kiv2::um::encodeIsolation(isolation != 0, Domains());
    const KIV2Buffer buffer{blob.data(), static_cast<std::uint32_t>(blob.size())};
    KIV2ConfigureDriver(core, kKIV2DriverCodeDnsIsolation, &buffer);
}

std::int32_t FloorPlugin::Run() {
    const KIV2RegistrationRecord record = KIV2Registration(&OnMessage, this, stopEvent.Get());
    void* core = KIV2RegisterPlugin(&record);

    lm::PlatformContext context;
    if (core != nullptr) {
        QVKP_Parameters parameters{kQVKPParametersSize, kQVKPParametersVersion, kQVKPAsyncOption, this,
                                   &OnConnection,       &OnConnection};
        // A failed call opens no context: what it left in the out-parameter is not ours to close.
        if (QVKP_InitializeScanningPlatformContext(&parameters, context.Receive()) != 0)
            static_cast<void>(context.Release());
        QVKP_SettingsCallbackCommand callback{sizeof callback, &OnSettingsChanged, this};
        if (QVKP_ExecuteCommand(context.Get(), kQVKPCommandSetSettingsCallback, &callback, callback.size) != 0)
            context.Reset();
        QVKP_SubscribeCommand subscribe{sizeof subscribe, kSubscription};
        if (QVKP_ExecuteCommand(context.Get(), kQVKPCommandSubscribe, &subscribe, subscribe.size) != 0) context.Reset();
        ConfigureDriver(core);
    }
    WaitForSingleObject(stopEvent.Get(), INFINITE);
    context.Reset();
    if (core != nullptr) KIV2RemovePlugin(core);
    return 0;
}

std::int32_t FloorPlugin::Stop() { return SetEvent(stopEvent.Get()) ? 1 : 0; }

}  // namespace startup_bench
