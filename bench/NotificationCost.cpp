/*
 * Builds one JSON text from a generated domain list and runs it through two paths, the real
 * handler and a reduced copy of its work, which both end in the driver function defined here.
 * MeasureNotification alternates the paths, sums the ticks of each within a round and reduces the
 * rounds to a spread and two medians. One handler object serves all rounds, so whatever it keeps
 * between notifications is part of what is measured.
 */
#include "bench/NotificationCost.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/BenchDomains.h"
#include "dns/DNSSettings.h"
#include "dns/SettingNames.h"
#include "msgpack/EncodeIsolation.h"
#include "platform/KIV2Api.h"
#include "settings/KPAPIClient.h"

namespace {

// It keeps its capacity between calls, so once it has grown, the driver's share is a plain copy
// without allocation.
std::vector<std::uint8_t> g_driverCopy;

}  // namespace

// The driver of this program: it takes the blob's bytes, as a driver copies what it is handed.
extern "C" std::int32_t __stdcall KIV2ConfigureDriver(void*, std::uint32_t, const KIV2Buffer* blob) {
    // Null data is accepted only with size 0, which leaves an empty copy.
    if (blob == nullptr || (blob->data == nullptr && blob->size != 0)) return 0;
    g_driverCopy.assign(blob->data, blob->data + blob->size);
    return 1;
}

namespace startup_bench {
namespace {

// Only an opaque value here: the driver above ignores its first argument.
void* const kCore = reinterpret_cast<void*>(0x5A5A0000);

// What the notification must cost with the list's debug line removed.
void WithoutTheLine(const std::string& text) {
    const lm::SettingsMap changes = lm::KPAPIClient::parseSettings(text.c_str());
    auto list = changes.find(kiv2::um::kIsolationDomainsSetting);
    if (list == changes.end() || !list->second.is_array()) return;
    std::vector<std::string> domains;
    domains.reserve(list->second.size());
    // A list element that is not a string makes get throw.
    for (const nlohmann::json& element : list->second) domains.push_back(element.get<std::string>());
    const std::vector<std::uint8_t> blob = kiv2::um::encodeIsolation(false, domains);
    // The buffer only points into the blob, which must therefore live until the driver call
    // returns.
    const KIV2Buffer buffer{blob.data(), static_cast<std::uint32_t>(blob.size())};
    KIV2ConfigureDriver(kCore, kKIV2DriverCodeDnsIsolation, &buffer);
}

// The plug-in's path: the platform callback's parse, then the handler.
void Handle(kiv2::um::DNSSettings& handler, const std::string& text) {
    handler.onSettingsChangedCallback(lm::KPAPIClient::parseSettings(text.c_str()));
}

double Ticks(LARGE_INTEGER from, LARGE_INTEGER to) { return static_cast<double>(to.QuadPart - from.QuadPart); }

}  // namespace

NotificationFigures MeasureNotification(std::size_t domains, int rounds, int notificationsPerRound) {
    // The nested braces of one key and one value make a JSON object, whose member is the array of
    // names.
    const std::string text = nlohmann::json{{kiv2::um::kIsolationDomainsSetting, bench::MakeDomains(domains)}}.dump();
    kiv2::um::DNSSettings handler(kCore);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);

    std::vector<double> ratios, handlerUs, floorUs;
    for (int round = 0; round < rounds; ++round) {
        double handlerTicks = 0, floorTicks = 0;
        for (int i = 0; i < notificationsPerRound; ++i) {
            // Each goes first every other time: neither always finds the other's warm caches.
            LARGE_INTEGER t0, t1, t2;
            const bool handlerFirst = i % 2 == 0;
            QueryPerformanceCounter(&t0);
            handlerFirst ? Handle(handler, text) : WithoutTheLine(text);
            QueryPerformanceCounter(&t1);
            handlerFirst ? WithoutTheLine(text) : Handle(handler, text);
            QueryPerformanceCounter(&t2);
            // The interval belongs to whichever ran in it: at i = 1 the floor ran from t0 to t1
            // and the handler from t1 to t2.
            handlerTicks += handlerFirst ? Ticks(t0, t1) : Ticks(t1, t2);
            floorTicks += handlerFirst ? Ticks(t1, t2) : Ticks(t0, t1);
        }
        // A round needs at least one notification, or this divides zero by zero.
        ratios.push_back(handlerTicks / floorTicks);
        // At 10,000,000 ticks a second, 50,000 ticks over 10 notifications are 5,000 microseconds,
        // so 500 for each.
        handlerUs.push_back(handlerTicks * 1e6 / static_cast<double>(frequency.QuadPart) / notificationsPerRound);
        floorUs.push_back(floorTicks * 1e6 / static_cast<double>(frequency.QuadPart) / notificationsPerRound);
    }
    return {bench::SpreadOf(ratios), bench::SpreadOf(handlerUs).median, bench::SpreadOf(floorUs).median};
}

}  // namespace startup_bench
