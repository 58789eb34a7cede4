#include "standins/kiv2_api32/CoreRegistration.h"

#include <vector>

#include "base/Text.h"
#include "standins/common/HandleRegistry.h"
#include "standins/common/StandinEvents.h"

namespace standin {
namespace {

HandleRegistry<CoreRegistration>& registry() {
    static auto* instance = new HandleRegistry<CoreRegistration>(0x4B490010);
    return *instance;
}

std::uint32_t field(const nlohmann::json& message, const char* name, std::uint32_t fallback) {
    auto it = message.find(name);
    return (it != message.end() && it->is_number_integer()) ? it->get<std::uint32_t>() : fallback;
}

}  // namespace

std::string CoreRegistration::checkRecord(const KIV2RegistrationRecord& record) {
    if (record.size != kKIV2RegistrationRecordSize) return "size is " + std::to_string(record.size) + ", not 89";
    if (record.kind != kKIV2RegistrationKind) return "word at 4 is " + std::to_string(record.kind) + ", not 30101";
    if (record.reserved8 != 0) return "word at 8 is not 0";
    if (record.enabled != 1) return "byte at 12 is not 1";
    if (record.onMessage == nullptr) return "no message callback at 17";
    if (record.reserved21 != 0) return "word at 21 is not 0";
    for (std::uint8_t byte : record.reserved29)
        if (byte != 0) return "bytes 29 to 88 are not zero";
    return std::string();
}

void* CoreRegistration::add(const KIV2RegistrationRecord& record, std::wstring directory, nlohmann::json messages) {
    void* handle = registry().reserve();
    auto registration = std::make_shared<CoreRegistration>(handle, record, std::move(directory));
    registry().add(handle, registration);
    recordEvent(registration->directory_, "core",
                {{"event", "register"},
                 {"core", reinterpret_cast<std::uintptr_t>(registration->handle_)},
                 {"object", reinterpret_cast<std::uintptr_t>(record.object)},
                 {"stopEvent", reinterpret_cast<std::uintptr_t>(record.stopEvent)}});
    if (messages.is_array() && !messages.empty()) registration->startMessages(std::move(messages));
    return registration->handle_;
}

std::shared_ptr<CoreRegistration> CoreRegistration::find(void* handle) { return registry().find(handle); }

bool CoreRegistration::remove(void* handle) {
    const std::shared_ptr<CoreRegistration> registration = registry().take(handle);
    if (!registration) return false;
    registration->stop();
    return true;
}

CoreRegistration::CoreRegistration(void* handle, const KIV2RegistrationRecord& record, std::wstring directory)
    : handle_(handle), record_(record), directory_(std::move(directory)),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CoreRegistration::~CoreRegistration() {
    stop();
    stop_.Reset();
}

void CoreRegistration::startMessages(nlohmann::json messages) {
    messages_ = std::thread([this, messages = std::move(messages)] {
        messageThreadId_ = GetCurrentThreadId();
        try {
            deliverMessages(messages);
        } catch (...) {}
    });
}

void CoreRegistration::stop() {
    if (stop_) SetEvent(stop_.Get());
    if (messages_.joinable()) {
        if (GetCurrentThreadId() == messageThreadId_)
            messages_.detach();  // removed from inside a message: the thread ends by itself
        else
            messages_.join();
    }
}

// Waits until the named event is set; false when the registration is removed first or the event
// cannot be made.
bool CoreRegistration::awaitTrigger(const std::string& name) {
    const qv::base::UniqueHandle trigger(
        CreateEventW(nullptr, TRUE, FALSE, qv::base::Utf8ToUtf16Replacing(name).c_str()));
    if (!trigger) return false;
    HANDLE waits[2] = {stop_.Get(), trigger.Get()};
    return WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
}

// Each message: {"seqId": n, "code": n, "size": n, "delayMs": n, "awaitEvent": name}, all
// optional. With "awaitEvent" the message waits until the named event (created when missing) is
// set, so that a test sends it when it chooses. The core passes the plug-in's object pointer first
// and a zero-filled payload of `size` bytes (at most 64 KiB allocated) fourth; the output words
// are preset to 0xCCCCCCCC so that an answer left unset shows.
void CoreRegistration::deliverMessages(const nlohmann::json& messages) {
    std::uint32_t sequence = 0;
    for (const auto& message : messages) {
        if (!message.is_object()) continue;
        const auto trigger = message.find("awaitEvent");
        if (trigger != message.end() && trigger->is_string() && !awaitTrigger(trigger->get<std::string>())) return;
        const DWORD delay = field(message, "delayMs", 0);
        if (WaitForSingleObject(stop_.Get(), delay) == WAIT_OBJECT_0) return;
        ++sequence;
        const std::uint32_t seqId = field(message, "seqId", sequence);
        const std::uint32_t code = field(message, "code", 1);
        const std::uint32_t size = field(message, "size", 0);
        std::vector<std::uint8_t> payload(std::min<std::uint32_t>(size, 65536) + 1, 0);
        std::uint32_t out[2] = {0xCCCCCCCCu, 0xCCCCCCCCu};
        const std::int32_t result = record_.onMessage(record_.object, seqId, code, payload.data(), size, out);
        recordEvent(directory_, "core",
                    {{"event", "message"},
                     {"core", reinterpret_cast<std::uintptr_t>(handle_)},
                     {"seqId", seqId},
                     {"code", code},
                     {"size", size},
                     {"result", result},
                     {"out", {out[0], out[1]}}});
    }
}

}  // namespace standin
