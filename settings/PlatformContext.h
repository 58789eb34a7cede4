#pragma once
#include "base/UniqueAnyCore.h"

namespace lm {

// A settings platform context is released by uninitialising it through the platform.
struct PlatformContextTraits {
    using Type = void*;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type context) { return context != nullptr; }
    static void Close(Type context);
};

// Sole owner of a settings platform context. Reset takes the handle out before the platform is
// told, so that a second close (or the destructor after an explicit close, or a close from one
// of the context's own callbacks) finds nothing.
using PlatformContext = qv::base::UniqueAny<PlatformContextTraits>;

}  // namespace lm
