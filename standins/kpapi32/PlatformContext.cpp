/*
 * Turns changes of a state directory into callbacks on threads of its own. Opening a context
 * reserves a handle, starts the workers and the watcher, and then registers it. The watcher
 * compares the stored settings with the last values seen, claims dropped files and queues a task
 * for what it finds; a worker takes the task and calls the client. One mutex guards the queue, the
 * stop flag, the callback, the snapshot and the thread ids, and it is released before a callback
 * runs, so that a callback may call back into the platform. Closing joins these threads and is
 * therefore refused on any of them.
 */
#include "standins/kpapi32/PlatformContext.h"

#include <algorithm>

#include "base/UniqueAny.h"
#include "standins/common/HandleRegistry.h"
#include "standins/common/SettingsStore.h"
#include "standins/common/StandinControl.h"
#include "standins/common/StandinEvents.h"
#include "standins/common/StandinFiles.h"
#include "standins/common/StandinStatus.h"
#include "standins/kpapi32/BlockAllocator.h"

namespace standin {
namespace {

// Never deleted, so that contexts still open at unload are not destroyed with the static objects;
// their destructor would join threads.
HandleRegistry<PlatformContext>& registry() {
    static auto* instance = new HandleRegistry<PlatformContext>(0x4B500010);
    return *instance;
}

// The longest wait between two scans when no event and no change notification arrives.
constexpr DWORD kPollMilliseconds = 200;

// A stored null gives the text "null" and a missing setting gives nullopt, so storing null in a
// setting that was absent counts as a change.
std::optional<std::string> dumpOf(const nlohmann::json& values, const std::string& name) {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return compactJson(*it);
}

bool hasSuffix(const std::wstring& text, const wchar_t* suffix) {
    const std::size_t length = wcslen(suffix);
    // The length is compared first, as the subtraction would wrap for a text shorter than the
    // suffix.
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// Raises the high-water mark without a lock. If another thread changes it first, the exchange
// returns the newer value and the loop compares again: with now 3 and seen 2, a mark meanwhile at
// 4 ends the loop and stays 4.
void noteCallbackEntered(KpapiStandinCounters& counters) {
    const LONG now = InterlockedIncrement(&counters.callbacksInFlight);
    LONG seen = counters.maxCallbacksInFlight;
    while (now > seen) {
        const LONG previous = InterlockedCompareExchange(&counters.maxCallbacksInFlight, now, seen);
        if (previous == seen) break;
        seen = previous;
    }
}

}  // namespace

std::int32_t PlatformContext::open(const QVKP_Parameters* params, void** handle) {
    if (params == nullptr || handle == nullptr) return kStatusInvalidArgument;
    if (params->size != kQVKPParametersSize || params->version != kQVKPParametersVersion) return kStatusInvalidArgument;
    const std::wstring directory = stateDirectory();
    if (const std::int32_t status = injectedStatus(directory, "kpapi", "InitializeScanningPlatformContext"))
        return status;

    const nlohmann::json control = loadControl(directory);
    // Unset gives 4 workers, 0 or less gives 1, and 500 gives 64.
    const auto workers =
        static_cast<unsigned>(std::clamp<std::int64_t>(controlInteger(control, "kpapi", "deliveryThreads", 4), 1, 64));
    // Reserved ahead of the object, which keeps its handle as a constant and writes it into its
    // events.
    void* id = registry().reserve();
    auto context = std::make_shared<PlatformContext>(id, *params, directory);
    context->start(workers);
    // Registered after the threads have started, so a failed start leaves no entry and find never
    // returns a context without threads.
    registry().add(id, context);
    InterlockedIncrement(&BlockAllocator::instance().counters().contextsOpen);
    context->recordContextEvent("context-open", {{"options", context->options_}, {"deliveryThreads", workers}});
    // Queued before the caller's handle is written, so the callback may run before open returns;
    // it gets the handle as its argument.
    if (params->onConnect != nullptr && controlInteger(control, "kpapi", "connectOnOpen", 1) != 0)
        context->enqueue({Task::Connect, false, {}});
    *handle = id;
    return kStatusOk;
}

std::int32_t PlatformContext::close(void* handle) {
    // The test runs as part of the take: a callback that closes its own context would wait for
    // itself, so the context stays registered and open instead.
    const auto taken = registry().take(handle, [](const PlatformContext& context) { return context.isOwnThread(); });
    if (taken.kept) return kStatusWouldDeadlock;
    const std::shared_ptr<PlatformContext> context = taken.entry;
    if (!context) return kStatusUnknownHandle;
    // Returns when the callbacks already running have ended. The handle has left the registry by
    // now, so new calls can't find the context.
    context->shutdown();
    InterlockedDecrement(&BlockAllocator::instance().counters().contextsOpen);
    context->recordContextEvent("context-close");
    return kStatusOk;
}

std::shared_ptr<PlatformContext> PlatformContext::find(void* handle) { return registry().find(handle); }

void PlatformContext::wakeAll() {
    // The event resets itself when a wait ends, so several writes in quick succession may lead to
    // one rescan.
    registry().forEach([](const PlatformContext& context) { SetEvent(context.wake_.Get()); });
}

PlatformContext::PlatformContext(void* handle, const QVKP_Parameters& params, std::wstring directory)
    : handle_(handle), params_(params), directory_(std::move(directory)),
      wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    // The copied record still points at the caller's options text, so the text itself is copied
    // too.
    if (params.options != nullptr) options_ = params.options;
}

PlatformContext::~PlatformContext() {
    // After a close this finds nothing left to join. It matters for a context whose start failed
    // halfway, as destroying a running std::thread ends the process. The event goes last, because
    // the watcher waits on it.
    shutdown();
    wake_.Reset();
}

void PlatformContext::recordContextEvent(const char* name, nlohmann::json fields) const {
    // Set after the caller's fields, so these two keys win over fields of the same name.
    fields["event"] = name;
    fields["context"] = reinterpret_cast<std::uintptr_t>(handle_);
    recordEvent(directory_, "kpapi", std::move(fields));
}

void PlatformContext::start(unsigned workers) {
    // Held until all threads exist. Each thread first takes this mutex to add its id, so none gets
    // further while the members are still being filled.
    std::lock_guard<std::mutex> lock(mutex_);
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { workerLoop(); });
    watcher_ = std::thread([this] { watcherLoop(); });
}

bool PlatformContext::isOwnThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(threadIds_.begin(), threadIds_.end(), GetCurrentThreadId()) != threadIds_.end();
}

// May be called again, as joined threads are skipped. Stopping is set under the mutex, so a worker
// about to sleep can't miss the wake-up. The joins happen without it, because the threads need it
// to finish.
void PlatformContext::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    work_.notify_all();
    if (wake_) SetEvent(wake_.Get());
    if (watcher_.joinable()) watcher_.join();
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
}

std::int32_t PlatformContext::subscribe(const std::vector<std::string>& names) {
    const SettingsStore::Contents contents = SettingsStore(directory_).load();
    std::lock_guard<std::mutex> lock(mutex_);
    // The value at subscription becomes the baseline, so subscribing brings no callback by itself.
    // A name already subscribed keeps its old baseline; replacing it would swallow a change not
    // yet scanned.
    for (const auto& name : names)
        if (snapshot_.find(name) == snapshot_.end()) snapshot_[name] = dumpOf(contents.values, name);
    return kStatusOk;
}

void PlatformContext::setCallback(QVKP_SettingsChangedCallback callback, void* userData) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = callback;
        callbackUserData_ = userData;
    }
    SetEvent(wake_.Get());  // raw notifications waiting for a callback can go now
}

void PlatformContext::enqueue(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(task));
    }
    work_.notify_one();
}

void PlatformContext::workerLoop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Added before the first task is taken, so that a close from within a callback is
        // recognised.
        threadIds_.push_back(GetCurrentThreadId());
    }
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping comes before queued work, which is dropped.
            if (stopping_) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        deliver(task);
    }
}

void PlatformContext::deliver(const Task& task) {
    auto& counters = BlockAllocator::instance().counters();
    QVKP_SettingsChangedCallback callback;
    void* userData;
    {
        // Function and user data are read under one lock, so they belong together. Replacing the
        // callback later doesn't affect a delivery already under way.
        std::lock_guard<std::mutex> lock(mutex_);
        callback = callback_;
        userData = callbackUserData_;
    }
    noteCallbackEntered(counters);
    switch (task.kind) {
        case Task::Connect:
            if (params_.onConnect != nullptr) params_.onConnect(handle_);
            break;
        case Task::Disconnect:
            if (params_.onDisconnect != nullptr) params_.onDisconnect(handle_);
            break;
        case Task::Settings:
            // The text belongs to the task and is valid until the callback returns. An empty text
            // arrives as "", distinct from null.
            if (callback != nullptr) callback(0, userData, task.nullText ? nullptr : task.text.c_str());
            break;
    }
    InterlockedDecrement(&counters.callbacksInFlight);
    InterlockedIncrement(&counters.callbacksDelivered);
}

void PlatformContext::watcherLoop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threadIds_.push_back(GetCurrentThreadId());
    }
    // Change notifications make a write show promptly; the poll covers anything they miss.
    const qv::base::UniqueChangeNotification change(FindFirstChangeNotificationW(
        directory_.c_str(), FALSE,
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE));
    // The first scan comes before the first wait, so files already there are noticed. The
    // notification was opened earlier still, so a write during that scan ends the wait.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
        }
        try {
            scan();
        } catch (...) {
            // A failed scan (out of memory, unreadable file) is retried on the next round.
        }
        HANDLE waits[2] = {wake_.Get(), change.Get()};
        // Without a change handle, for instance when the directory doesn't exist, the loop lives
        // on the wake event and the poll.
        const DWORD count = change ? 2 : 1;
        const DWORD result = WaitForMultipleObjects(count, waits, FALSE, kPollMilliseconds);
        // Re-armed after it fires, or it would report no further change. If both handles are
        // signalled, the wake event is reported and the change is picked up by the next wait.
        if (result == WAIT_OBJECT_0 + 1) FindNextChangeNotification(change.Get());
    }
}

void PlatformContext::scan() {
    scanSettings();
    scanDroppedFiles();
}

void PlatformContext::scanSettings() {
    SettingsStore store(directory_);
    const std::string settingsText = readWholeFile(store.settingsPath()).value_or(std::string());
    const std::string rawText = readWholeFile(store.rawPath()).value_or(std::string());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Unchanged files are not parsed again. The flag tells the first round apart from one
        // where both files are missing or empty.
        if (haveTexts_ && settingsText == lastSettingsText_ && rawText == lastRawText_) return;
    }
    const SettingsStore::Contents contents = store.load();
    if (!contents.readable) return;  // a half-edited file: keep the last view
    nlohmann::json changes = nlohmann::json::object();
    bool deliverable;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Saved only once the store was readable, so a half-edited file is tried again. The texts
        // were read before the load: if a write falls between, the next round sees a difference
        // and loads again, and the snapshot keeps the same change from being reported twice.
        lastSettingsText_ = settingsText;
        lastRawText_ = rawText;
        haveTexts_ = true;
        for (auto& entry : snapshot_) {
            auto now = dumpOf(contents.values, entry.first);
            if (now == entry.second) continue;
            // Updated even without a callback, so changes made before one is set are not reported
            // later.
            entry.second = now;
            auto value = contents.values.find(entry.first);
            // A removed setting is reported as null: "A" going from 1 to 2 while "B" is removed
            // gives {"A":2,"B":null} in one task.
            changes[entry.first] = value == contents.values.end() ? nlohmann::json() : *value;
        }
        deliverable = callback_ != nullptr;
    }
    if (!changes.empty() && deliverable) enqueue({Task::Settings, false, compactJson(changes)});
}

// Files "notify-*" (raw settings-changed texts; "*.null" for a null text) and
// "event-connect-*" / "event-disconnect-*" are taken by the first context that renames them.
void PlatformContext::scanDroppedFiles() {
    WIN32_FIND_DATAW found;
    qv::base::UniqueFindHandle search(FindFirstFileW(joinPath(directory_, L"*").c_str(), &found));
    if (!search) return;
    std::vector<std::wstring> names;
    do {
        const std::wstring name = found.cFileName;
        // A claimed file still begins with its old prefix, so without this it would be claimed
        // again.
        if (name.find(L".claimed-") != std::wstring::npos) continue;
        if (name.rfind(L"notify-", 0) == 0 || name.rfind(L"event-connect-", 0) == 0 ||
            name.rfind(L"event-disconnect-", 0) == 0)
            names.push_back(name);
    } while (FindNextFileW(search.Get(), &found));
    search.Reset();
    // Gives a fixed order by name instead of the file system's. It is textual: "notify-10" comes
    // before "notify-2".
    std::sort(names.begin(), names.end());

    bool haveCallback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        haveCallback = callback_ != nullptr;
    }
    for (const auto& name : names) {
        const bool notification = name.rfind(L"notify-", 0) == 0;
        if (notification && !haveCallback) continue;  // kept for a context that can take it
        const std::wstring path = joinPath(directory_, name);
        wchar_t suffix[64];
        // Process id and handle keep the names of competing contexts apart.
        _snwprintf(suffix, 64, L".claimed-%lu-%p", GetCurrentProcessId(), handle_);
        suffix[63] = L'\0';
        const std::wstring claimed = path + suffix;
        if (!MoveFileW(path.c_str(), claimed.c_str())) continue;  // another context took it
        Task task{Task::Settings, false, {}};
        if (notification) {
            if (hasSuffix(name, L".null"))
                task.nullText = true;
            else
                task.text = readWholeFile(claimed).value_or(std::string());
        } else {
            task.kind = name.rfind(L"event-connect-", 0) == 0 ? Task::Connect : Task::Disconnect;
        }
        // Deleted before it is queued, so a file is delivered at most once.
        DeleteFileW(claimed.c_str());
        enqueue(std::move(task));
    }
}

}  // namespace standin
