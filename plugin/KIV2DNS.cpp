#include "plugin/KIV2DNS.h"

#include "SourceRevision.h"
#include "logging/QvZrbLog.h"

namespace {
constexpr unsigned kVersion[4] = {2, 2, 28, 352};
}

KIV2DNS::KIV2DNS() : stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    QvZrbLogOpenNsW(nullptr, L"KIV", L"dns", QvZrbLogging::LogLevelInfo, 0);
    QvZrbLogTagW(QvZrbLogging::LogLevelInfo, "KIV2DNS::KIV2DNS", L"Version: %02u.%02u.%02u.%02u (%hs)", kVersion[0],
                 kVersion[1], kVersion[2], kVersion[3], QV_SOURCE_REVISION);
}

KIV2DNS::~KIV2DNS() { QvZrbLogClose(); }

std::int32_t KIV2DNS::PluginInitialize() {
    ResetEvent(stopEvent.get());
    return 0;
}

std::int32_t KIV2DNS::PluginMain() {
    QvZrbLogTagW(QvZrbLogging::LogLevelDebug, "KIV2DNS::PluginMain", L"");
    WaitForSingleObject(stopEvent.get(), INFINITE);
    QvZrbLogTagW(QvZrbLogging::LogLevelDebug, "KIV2DNS::PluginMain", L"Stopping");
    return 0;
}

void KIV2DNS::PluginAuxiliary() {}

std::int32_t KIV2DNS::PluginStop() {
    QvZrbLogTagW(QvZrbLogging::LogLevelDebug, "KIV2DNS::PluginStop", L"signal stop");
    return SetEvent(stopEvent.get()) ? 1 : 0;
}
