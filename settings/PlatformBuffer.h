#pragma once
#include "base/UniqueAny.h"
#include "platform/KPApi.h"

namespace lm {

// A block that the settings platform handed out (a text, or a multi-string block) goes back to
// the platform, never to our own heap.
template <typename T>
struct PlatformBufferTraits {
    using Type = T*;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type block) { return block != nullptr; }
    static void Close(Type block) { QVKP_FreeMemory(0, const_cast<void*>(static_cast<const void*>(block))); }
};

// Sole owner of one platform block.
template <typename T>
using PlatformBuffer = qv::base::UniqueAny<PlatformBufferTraits<T>>;

}  // namespace lm
