#include "plugin/QvHosterPlugin.h"

namespace kiv2::um {

std::int32_t QvHosterPlugin::Initialize(const HosterInterface* hostInterface) {
    host = hostInterface;
    if (host != nullptr && host->getText != nullptr) {
        const wchar_t* text = host->getText(host->hostContext);
        if (text != nullptr) {
            hostText.assign(text);
            if (host->freeText != nullptr) host->freeText(text);
        }
    }
    return PluginInitialize();
}

}  // namespace kiv2::um
