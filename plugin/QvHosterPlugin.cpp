#include "plugin/QvHosterPlugin.h"

#include <exception>

#include "logging/QvZrbLog.h"

namespace kiv2::um {

namespace {

void GiveBack(const HosterInterface* host, const wchar_t* text) {
    if (host->freeText != nullptr) host->freeText(text);
}

}  // namespace

std::int32_t QvHosterPlugin::Initialize(const HosterInterface* hostInterface) {
    host = hostInterface;
    if (host != nullptr && host->getText != nullptr) {
        const wchar_t* text = host->getText(host->hostContext);
        if (text != nullptr) {
            // The host's text goes back to the host also when there is no memory for its copy.
            try {
                hostText.assign(text);
            } catch (const std::exception& e) {
                GiveBack(host, text);
                QvZrbLogTagW(QvZrbLogging::LogLevelWarning, "QvHosterPlugin::Initialize", L"Exception: %hs", e.what());
                return 1;
            }
            GiveBack(host, text);
        }
    }
    return PluginInitialize();
}

}  // namespace kiv2::um
