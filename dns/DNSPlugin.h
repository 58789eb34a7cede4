#pragma once
#include <cstdint>
#include <memory>

#include "dns/DNSSettings.h"

namespace lm {
class KPAPIClient;
}

namespace kiv2::um {

// The plug-in's registration with the KIV core. When the core accepts, it owns the isolation
// handler and the settings client that feeds it; constructed and destroyed on the run thread.
class DNSPlugin {
public:
    explicit DNSPlugin(void* stopEvent);
    ~DNSPlugin();

    DNSPlugin(const DNSPlugin&) = delete;
    DNSPlugin& operator=(const DNSPlugin&) = delete;

    // The core's message callback, on the core's threads: logs the message and answers 0.
    static std::int32_t __stdcall onMessage(void* first, std::uint32_t seqId, std::uint32_t code, void* fourth,
                                            std::uint32_t size, std::uint32_t* out);

private:
    void* core = nullptr;
    std::unique_ptr<DNSSettings> settings;
    std::unique_ptr<lm::KPAPIClient> client;  // destroyed before `settings`, its handler
};

}  // namespace kiv2::um
