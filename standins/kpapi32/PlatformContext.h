#pragma once
// One context of the settings platform stand-in: its subscriptions and settings callback, a
// watcher thread that notices changes of the state directory (settings written by this or
// another process, raw notifications and connect/disconnect requests dropped as files), and a
// small pool of delivery threads, so that callbacks arrive on platform threads and may overlap.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/UniqueAny.h"
#include "platform/KPApi.h"

namespace standin {

class PlatformContext {
public:
    // Validates the record, starts the threads and queues the on-connect callback.
    static std::int32_t open(const QVKP_Parameters* params, void** handle);
    // Drops queued callbacks, waits for the running ones; none of this context runs afterwards.
    static std::int32_t close(void* handle);
    static std::shared_ptr<PlatformContext> find(void* handle);
    // Makes every context of this process rescan its state directory now.
    static void wakeAll();

    PlatformContext(void* handle, const QVKP_Parameters& params, std::wstring directory);
    ~PlatformContext();
    PlatformContext(const PlatformContext&) = delete;
    PlatformContext& operator=(const PlatformContext&) = delete;

    void* handle() const { return handle_; }
    void* userData() const { return params_.userData; }
    const std::wstring& directory() const { return directory_; }

    // Appends the event `name` of this context (its handle as "context", and `fields`) to the
    // events log of its state directory.
    void recordContextEvent(const char* name, nlohmann::json fields = nlohmann::json::object()) const;

    std::int32_t subscribe(const std::vector<std::string>& names);
    void setCallback(QVKP_SettingsChangedCallback callback, void* userData);

private:
    struct Task {
        enum Kind { Connect, Disconnect, Settings } kind;
        bool nullText = false;
        std::string text;
    };

    void start(unsigned workers);
    bool isOwnThread() const;
    void shutdown();
    void enqueue(Task task);
    void workerLoop();
    void watcherLoop();
    void scan();
    void scanSettings();
    void scanDroppedFiles();
    void deliver(const Task& task);

    void* const handle_;
    const QVKP_Parameters params_;
    const std::wstring directory_;
    std::string options_;
    qv::base::UniqueHandle wake_;

    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    QVKP_SettingsChangedCallback callback_ = nullptr;
    void* callbackUserData_ = nullptr;
    // Last value seen of each subscribed setting (compact JSON), absent = not stored.
    std::map<std::string, std::optional<std::string>> snapshot_;
    std::string lastSettingsText_;
    std::string lastRawText_;
    bool haveTexts_ = false;

    std::vector<std::thread> workers_;
    std::vector<DWORD> threadIds_;
    std::thread watcher_;
};

}  // namespace standin
