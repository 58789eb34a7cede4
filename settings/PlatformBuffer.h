#pragma once
#include "platform/KPApi.h"

namespace lm {

// Sole owner of one block that the settings platform handed out: a text, or a multi-string
// block. The block goes back to the platform, never to our own heap, when the owner ends.
template <typename T>
class PlatformBuffer {
public:
    explicit PlatformBuffer(T* block) : block(block) {}
    ~PlatformBuffer() {
        if (block) QVKP_FreeMemory(0, const_cast<void*>(static_cast<const void*>(block)));
    }

    PlatformBuffer(const PlatformBuffer&) = delete;
    PlatformBuffer& operator=(const PlatformBuffer&) = delete;

    T* get() const { return block; }

private:
    T* block;
};

}  // namespace lm
