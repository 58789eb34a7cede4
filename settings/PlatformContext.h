#pragma once

namespace lm {

// Sole owner of a settings platform context. Closing takes the handle out before the platform
// is told, so that a second close (or the destructor after an explicit close) finds nothing.
class PlatformContext {
public:
    PlatformContext() = default;
    ~PlatformContext() { close(); }

    PlatformContext(const PlatformContext&) = delete;
    PlatformContext& operator=(const PlatformContext&) = delete;

    // Takes ownership of a handle that the platform has just opened.
    void adopt(void* opened);
    // Uninitialises the context if one is held; afterwards none is.
    void close();

    void* get() const { return handle; }

private:
    void* handle = nullptr;
};

}  // namespace lm
