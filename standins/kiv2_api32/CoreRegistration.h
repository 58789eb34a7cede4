#pragma once
// A plug-in registered with the KIV core stand-in: the record's callback and, when the control
// file lists messages, the core thread that delivers them after registration.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/UniqueAny.h"
#include "platform/KIV2Api.h"

namespace standin {

class CoreRegistration {
public:
    // The record's problem, or empty when it is well formed.
    static std::string checkRecord(const KIV2RegistrationRecord& record);

    static void* add(const KIV2RegistrationRecord& record, std::wstring directory, nlohmann::json messages);
    static std::shared_ptr<CoreRegistration> find(void* handle);
    // Removes the handle and waits for its message thread. False for an unknown handle.
    static bool remove(void* handle);

    CoreRegistration(void* handle, const KIV2RegistrationRecord& record, std::wstring directory);
    ~CoreRegistration();
    CoreRegistration(const CoreRegistration&) = delete;
    CoreRegistration& operator=(const CoreRegistration&) = delete;

    void* handle() const { return handle_; }
    const std::wstring& directory() const { return directory_; }
    std::uint32_t nextConfigureSequence() { return ++configureCount_; }

private:
    void startMessages(nlohmann::json messages);
    void deliverMessages(const nlohmann::json& messages);
    bool awaitTrigger(const std::string& name);
    void stop();

    void* const handle_;
    const KIV2RegistrationRecord record_;
    const std::wstring directory_;
    qv::base::UniqueHandle stop_;
    std::thread messages_;
    std::atomic<DWORD> messageThreadId_{0};
    std::atomic<std::uint32_t> configureCount_{0};
};

}  // namespace standin
