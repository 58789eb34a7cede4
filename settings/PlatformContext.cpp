/*
 * Defines the closing here so that PlatformContext.h needs no platform header.
 */
#include "settings/PlatformContext.h"

#include "platform/KPApi.h"

namespace lm {

void PlatformContextTraits::Close(Type context) { QVKP_UninitializeScanningPlatformContext(context); }

}  // namespace lm
