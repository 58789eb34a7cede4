#pragma once
// The handles a stand-in hands out for the objects it keeps (the core's registrations, the
// platform's contexts): opaque numbers that a caller passes back, looked up under one lock.
// Handles are never reused, so a stale handle stays unknown instead of reaching a newer object.
//
// A stand-in's registry is never destroyed: at process exit its objects' threads are gone,
// possibly holding an object's lock, and a destructor joining them would hang. Keep one with
// `static auto* registry = new HandleRegistry<T>(first);`.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace standin {

template <typename Entry>
class HandleRegistry {
public:
    // Handles are `first`, `first + 16`, ...: word aligned and recognisable in a log.
    explicit HandleRegistry(std::uintptr_t first) : next_(first) {}
    HandleRegistry(const HandleRegistry&) = delete;
    HandleRegistry& operator=(const HandleRegistry&) = delete;

    // A handle no entry has had, for an entry made with it and added afterwards.
    void* reserve() {
        std::lock_guard<std::mutex> lock(mutex_);
        void* handle = reinterpret_cast<void*>(next_);
        next_ += kStep;
        return handle;
    }

    void add(void* handle, std::shared_ptr<Entry> entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[handle] = std::move(entry);
    }

    // Null for a handle that is unknown or taken.
    std::shared_ptr<Entry> find(void* handle) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(handle);
        return it == entries_.end() ? nullptr : it->second;
    }

    struct Taken {
        std::shared_ptr<Entry> entry;  // null when the handle is unknown or the entry stays
        bool kept = false;             // `keep` said the entry stays
    };

    // Removes the handle's entry and hands it over, unless `keep(entry)` is true. `keep` runs
    // under the registry's lock, so no one else takes the entry between the question and the
    // removal; it must not come back into the registry.
    template <typename Keep>
    Taken take(void* handle, Keep keep) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(handle);
        if (it == entries_.end()) return {};
        if (keep(*it->second)) return {nullptr, true};
        Taken taken{std::move(it->second), false};
        entries_.erase(it);
        return taken;
    }

    std::shared_ptr<Entry> take(void* handle) {
        return take(handle, [](const Entry&) { return false; }).entry;
    }

    // Calls `visit(entry)` for every entry, under the registry's lock (the same rule as `keep`).
    template <typename Visit>
    void forEach(Visit visit) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : entries_) visit(*entry.second);
    }

private:
    static constexpr std::uintptr_t kStep = 16;

    mutable std::mutex mutex_;
    std::map<void*, std::shared_ptr<Entry>> entries_;
    std::uintptr_t next_;
};

}  // namespace standin
