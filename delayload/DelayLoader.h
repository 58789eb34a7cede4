#pragma once
// The module's loader state: the namespace under which delay-loaded libraries are searched.

#include <mutex>
#include <string>

namespace qv::delayload {

class DelayLoader {
public:
    // Created on first use (safe against concurrent first use), kept until the module unloads.
    static DelayLoader& Instance();

    // Replaced by every preparation, never cleared. Bindings outside a preparation read it
    // without the lock: in this module they all follow the preparations.
    std::wstring namespaceName;
    // Serialises preparations, so that a preparation's binding sees the namespace it set.
    std::mutex mutex;

private:
    DelayLoader() = default;
    DelayLoader(const DelayLoader&) = delete;
    DelayLoader& operator=(const DelayLoader&) = delete;
};

}  // namespace qv::delayload
