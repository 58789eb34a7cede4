#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <utility>

#include "platform/HosterPlugin.h"

namespace kiv2::um {

// Base of every plug-in object the host drives through the context table. The virtual slot
// order is part of the plug-in's shape: do not reorder.
class QvHosterPlugin {
public:
    QvHosterPlugin() = default;
    QvHosterPlugin(const QvHosterPlugin&) = delete;
    QvHosterPlugin& operator=(const QvHosterPlugin&) = delete;

    virtual std::int32_t PluginInitialize() = 0;
    virtual std::int32_t PluginMain() = 0;
    virtual void PluginAuxiliary() = 0;
    virtual std::int32_t PluginStop() = 0;
    virtual ~QvHosterPlugin() = default;

    // The table entry `initialize`: takes the host text, then prepares the plug-in.
    std::int32_t Initialize(const HosterInterface* hostInterface);

protected:
    using Callback = std::pair<std::uint64_t, std::function<void()>>;

    const HosterInterface* host = nullptr;
    std::wstring hostText;
    std::list<Callback> callbacks;
    std::mutex mutex;
};

}  // namespace kiv2::um
