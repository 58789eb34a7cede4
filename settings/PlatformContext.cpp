#include "settings/PlatformContext.h"

#include "platform/KPApi.h"

namespace lm {

void PlatformContext::adopt(void* opened) {
    close();
    handle = opened;
}

void PlatformContext::close() {
    void* closing = handle;
    handle = nullptr;
    if (closing) QVKP_UninitializeScanningPlatformContext(closing);
}

}  // namespace lm
