#pragma once
#include <windows.h>

#include <cstdint>

#include "base/UniqueAny.h"
#include "plugin/QvHosterPlugin.h"

namespace kiv2::um {

// The DNS plug-in. Its stop event is manual-reset: a stop that comes before run stays set, so
// run opens and closes its core connection at once; initialize clears a stop that came earlier.
class KIV2DNS : public QvHosterPlugin {
public:
    KIV2DNS();
    ~KIV2DNS() override;

    std::int32_t PluginInitialize() override;
    std::int32_t PluginMain() override;
    void PluginAuxiliary() override;
    std::int32_t PluginStop() override;

    HANDLE StopEvent() const { return stopEvent.Get(); }

private:
    qv::base::UniqueHandle stopEvent;
};

}  // namespace kiv2::um
