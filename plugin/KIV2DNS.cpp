#include "plugin/KIV2DNS.h"

#include <exception>
#include <memory>
#include <string>

#include "ProductVersion.h"
#include "SourceRevision.h"
#include "delayload/DelayImportEntry.h"
#include "delayload/PrepareDelayLoad.h"
#include "dns/DNSPlugin.h"
#include "environment/InstallationNamespace.h"
#include "logging/QvZrbLog.h"
#include "platform/KIV2Api.h"
#include "platform/KPApi.h"

// The import slots of the two libraries' delay-load initialisation functions.
extern "C" FARPROC KIV2DelayLoadHelperSlot __asm__("__imp__KIV2DelayLoadHelper@0");
extern "C" FARPROC QVKPDelayLoadInitializeSlot __asm__("__imp__QVKP_DelayLoadInitialize");

namespace {

using qv::delayload::DelayImportEntry;
using qv::delayload::DelayLoadError;
using qv::delayload::PrepareDelayLoad;
using qv::delayload::PreparedImports;

constexpr unsigned kVersion[4] = {QV_VERSION_MAJOR, QV_VERSION_MINOR, QV_VERSION_PATCH, QV_VERSION_BUILD};

// Each entry is read from its slot at the moment of its preparation: the stub before the first
// binding, the library's function after it.
FARPROC KIV2Entry() { return DelayImportEntry(&KIV2DelayLoadHelper, KIV2DelayLoadHelperSlot); }
FARPROC KPAPIEntry() { return DelayImportEntry(&QVKP_DelayLoadInitialize, QVKPDelayLoadInitializeSlot); }

// Prepared in this order; a failure stops before the next.
constexpr FARPROC (*kLibraryEntries[])() = {KIV2Entry, KPAPIEntry};

std::wstring PreparationName() {
    return qv::environment::PreparationName(qv::environment::GetInstallationNamespace(nullptr));
}

}  // namespace

namespace kiv2::um {

KIV2DNS::KIV2DNS() : stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    QvZrbLogOpenNsW(nullptr, L"KIV", L"dns", QvZrbLogging::LogLevelInfo, 0);
    QvZrbLogTagW(QvZrbLogging::LogLevelInfo, "KIV2DNS::KIV2DNS", L"Version: %02u.%02u.%02u.%02u (%hs)", kVersion[0],
                 kVersion[1], kVersion[2], kVersion[3], QV_SOURCE_REVISION);
}

KIV2DNS::~KIV2DNS() { QvZrbLogClose(); }

std::int32_t KIV2DNS::PluginInitialize() {
    static constexpr char kTag[] = "KIV2DNS::PluginInitialize";
    ResetEvent(stopEvent.Get());
    try {
        for (auto entry : kLibraryEntries) {
            std::wstring name = PreparationName();  // asked again for each library
            DelayLoadError error{};
            // Every import of the library is bound here, under the preparation's guard: a function
            // that the library lacks fails initialize instead of ending the host at its first call.
            if (PrepareDelayLoad(name.c_str(), entry(), &error, PreparedImports::Library) != 0) {
                QvZrbLogTagW(QvZrbLogging::LogLevelError, kTag, L"Cannot load %hs: %d", error.library, error.code);
                return 1;
            }
        }
    } catch (const std::exception& e) {
        // Exhausted memory (or a lock that could not be set up) before a library was prepared.
        QvZrbLogTagW(QvZrbLogging::LogLevelWarning, kTag, L"Exception: %hs", e.what());
        return 1;
    }
    return 0;
}

std::int32_t KIV2DNS::PluginMain() {
    QvZrbLogTagW(QvZrbLogging::LogLevelDebug, "KIV2DNS::PluginMain", L"");
    std::unique_ptr<kiv2::um::DNSPlugin> connection;
    try {
        connection = std::make_unique<kiv2::um::DNSPlugin>(stopEvent.Get());
    } catch (const std::exception& exception) {
        QvZrbLogTagW(QvZrbLogging::LogLevelWarning, "KIV2DNS::PluginMain", L"Exception: %hs", exception.what());
        return 1;
    }
    WaitForSingleObject(stopEvent.Get(), INFINITE);
    QvZrbLogTagW(QvZrbLogging::LogLevelDebug, "KIV2DNS::PluginMain", L"Stopping");
    connection.reset();
    return 0;
}

void KIV2DNS::PluginAuxiliary() {}

std::int32_t KIV2DNS::PluginStop() {
    QvZrbLogTagW(QvZrbLogging::LogLevelDebug, "KIV2DNS::PluginStop", L"signal stop");
    return SetEvent(stopEvent.Get()) ? 1 : 0;
}

}  // namespace kiv2::um
