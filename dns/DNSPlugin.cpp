#include "dns/DNSPlugin.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "dns/SettingNames.h"
#include "logging/QvZrbLog.h"
#include "platform/KIV2Api.h"
#include "settings/KPAPIClient.h"

namespace kiv2::um {
namespace {
using QvZrbLogging::LogLevelDebug;
constexpr char kDestructorTag[] = "kiv2::um::DNSPlugin::~DNSPlugin";
}  // namespace

DNSPlugin::DNSPlugin(void* stopEvent) {
    static constexpr char kTag[] = "kiv2::um::DNSPlugin::DNSPlugin";
    QvZrbLogTagW(LogLevelDebug, kTag, L"");

    KIV2RegistrationRecord record;
    std::memset(&record, 0, sizeof record);
    record.size = kKIV2RegistrationRecordSize;
    record.kind = kKIV2RegistrationKind;
    record.reserved8 = 0;
    record.enabled = 1;
    record.object = this;
    record.onMessage = &DNSPlugin::onMessage;
    record.stopEvent = stopEvent;
    core = KIV2RegisterPlugin(&record);
    if (!core) return;
    QvZrbLogTagW(LogLevelDebug, kTag, L"Connected to KIV core: %p", core);

    try {
        settings = std::make_unique<DNSSettings>(core);
        const std::vector<std::string> names{kIsolationEnabledSetting, kIsolationDomainsSetting};
        // From here on notifications may reach the handler, before it has a client.
        client = std::make_unique<lm::KPAPIClient>(settings.get(), names);
    } catch (...) {
        // The destructor will not run for a half-built object: leave the core no registration
        // that names it.
        KIV2RemovePlugin(core);
        throw;
    }
    settings->setKPAPI(client.get());
}

DNSPlugin::~DNSPlugin() {
    QvZrbLogTagW(LogLevelDebug, kDestructorTag, L"");
    // No notification arrives once the context is closed, so the handler has no caller left
    // when the registration goes and the client is detached.
    if (client) client->closeContext();
    if (core) KIV2RemovePlugin(core);
    if (settings) settings->setKPAPI(nullptr);
    QvZrbLogTagW(LogLevelDebug, kDestructorTag, L"Finished");
}

std::int32_t __stdcall DNSPlugin::onMessage(void*, std::uint32_t seqId, std::uint32_t code, void*, std::uint32_t size,
                                            std::uint32_t* out) {
    QvZrbLogTagW(LogLevelDebug, "kiv2::um::DNSPlugin::onMessage", L"seqId:%u message:%u size:%zu", seqId, code,
                 static_cast<std::size_t>(size));
    out[0] = 0;
    out[1] = 0;
    return 0;
}

}  // namespace kiv2::um
