/*
 * Reaches the settings platform through its C functions. The constructor opens a context and sends
 * the callback registration and the subscription through it; sendNotification uses the same
 * context. Reads and writes of single settings pass only a name, so they do not depend on the
 * context being open. Texts and lists from the platform are copied or parsed while a
 * PlatformBuffer owns the block, which returns it on every way out, exceptions included.
 */
#include "settings/KPAPIClient.h"

#include <exception>

#include "logging/QvZrbLog.h"
#include "platform/KPApi.h"
#include "settings/JsonText.h"
#include "settings/KPAPICallbacks.h"
#include "settings/PlatformBuffer.h"

namespace lm {
namespace {

using QvZrbLogging::LogLevelDebug;
using QvZrbLogging::LogLevelError;
using QvZrbLogging::LogLevelWarning;

constexpr char kConstructorTag[] = "lm::KPAPIClient::KPAPIClient";

// Opens the platform context whose callbacks reach `handler`; null when the platform refuses.
void* InitializeKppContext(IKPAPIHandler* handler) {
    QVKP_Parameters parameters{};
    parameters.size = kQVKPParametersSize;
    parameters.version = kQVKPParametersVersion;
    parameters.options = kQVKPAsyncOption;
    // Stored as an IKPAPIHandler pointer because OnConnect and OnDisconnect cast the user data
    // back to exactly that type; a pointer to a derived class could differ in address.
    parameters.userData = handler;
    parameters.onConnect = &OnConnect;
    parameters.onDisconnect = &OnDisconnect;
    void* handle = nullptr;
    std::int32_t status = QVKP_InitializeScanningPlatformContext(&parameters, &handle);
    if (status != 0) {
        QvZrbLogTagW(LogLevelError, "InitializeKppContext", L"%d", status);
        return nullptr;
    }
    return handle;
}

// Compact, UTF-8 unescaped; throws on strings that are not valid UTF-8.
std::string compactText(const nlohmann::json& value) { return value.dump(); }

}  // namespace

KPAPIClient::KPAPIClient(IKPAPIHandler* handler, const std::vector<std::string>& names) {
    context.Reset(InitializeKppContext(handler));

    // Both commands are made even without a context; the platform answers a null one itself.
    QVKP_SettingsCallbackCommand registration{sizeof(QVKP_SettingsCallbackCommand), &OnSettingsChanged, handler};
    std::int32_t status =
        QVKP_ExecuteCommand(context.Get(), kQVKPCommandSetSettingsCallback, &registration, registration.size);
    if (status != 0) {
        QvZrbLogTagW(LogLevelError, kConstructorTag, L"QVKP_ExecuteCommand (set setting cb) FAILED: %d\n", status);
        // The constructor goes on after this: the subscription then passes a null context and is
        // refused in turn, so one failed registration logs two lines.
        closeContext();
    }

    // An explicit array, since a default JSON value is null: with no names the text is {"sub":[]}
    // and not {"sub":null}.
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& name : names) list.push_back(name);
    nlohmann::json subscription = nlohmann::json::object();
    subscription["sub"] = std::move(list);
    // Should this throw (a name that is not UTF-8), `context` closes as the exception leaves.
    const std::string text = compactText(subscription);
    // The command holds only a pointer into `text`, which must therefore outlive the call below.
    QVKP_SubscribeCommand subscribe{sizeof(QVKP_SubscribeCommand), text.c_str()};
    status = QVKP_ExecuteCommand(context.Get(), kQVKPCommandSubscribe, &subscribe, subscribe.size);
    if (status != 0) {
        QvZrbLogTagW(LogLevelError, kConstructorTag, L"QVKP_ExecuteCommand (changeSettingsSubs) FAILED: %d\n", status);
        closeContext();
    }
}

KPAPIClient::~KPAPIClient() { closeContext(); }

void KPAPIClient::closeContext() { context.Reset(); }

std::vector<std::wstring> KPAPIClient::getMultiString(const std::string& name,
                                                      const std::vector<std::wstring>& defaultValue) {
    void* raw = nullptr;
    if (QVKP_GetSettingMultiString(name.c_str(), &raw) != 0) return defaultValue;
    PlatformBuffer<void> block(raw);
    // A zero status with a null block counts as a failed read too.
    if (!block.Get()) return defaultValue;
    std::uint32_t count = QVKP_MultiStringCount(block.Get());
    std::vector<std::wstring> texts;
    texts.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        const wchar_t* text = QVKP_MultiStringText(block.Get(), index);
        // A null entry becomes an empty text, so later entries keep their index; building a
        // wstring from null would be undefined.
        texts.emplace_back(text ? text : L"");
    }
    return texts;
}

std::int32_t KPAPIClient::getInt(const std::string& name, std::int32_t defaultValue) {
    std::int32_t value = 0;
    if (QVKP_GetSettingInt(name.c_str(), &value) != 0) return defaultValue;
    return value;
}

std::wstring KPAPIClient::getString(const std::string& name, const std::wstring& defaultValue) {
    wchar_t* raw = nullptr;
    if (QVKP_GetSettingString(name.c_str(), &raw) != 0) return defaultValue;
    PlatformBuffer<wchar_t> text(raw);
    if (!text.Get()) return defaultValue;
    // The copy is made before `text` gives the block back on return.
    return std::wstring(text.Get());
}

nlohmann::json KPAPIClient::getJsonValue(const std::string& name) {
    static constexpr char kTag[] = "lm::KPAPIClient::getJsonValue";
    char* raw = nullptr;
    std::int32_t status = QVKP_QuerySettingValue(name.c_str(), &raw);
    if (status != 0) {
        QvZrbLogTagW(LogLevelDebug, kTag, L"Cannot get value of %hs, status=%x", name.c_str(), status);
        // Becomes JSON null, so a caller cannot tell a failed read from a setting whose stored
        // value is null.
        return nullptr;
    }
    PlatformBuffer<char> text(raw);
    try {
        // A null text despite status 0 ends in the handler below as well, because parseJsonText
        // throws on it.
        return parseJsonText(text.Get());
    } catch (const std::exception& e) {
        QvZrbLogTagW(LogLevelWarning, kTag, L"Cannot get %hs: %hs", name.c_str(), e.what());
        return nullptr;
    }
}

bool KPAPIClient::set(const std::string& name, const std::wstring& value) {
    std::int32_t status = QVKP_SetSettingString(name.c_str(), value.c_str());
    if (status == 0) return true;
    QvZrbLogTagW(LogLevelDebug, "lm::KPAPIClient::set", L"Cannot set value of %hs, status=%x", name.c_str(), status);
    return false;
}

bool KPAPIClient::set(const std::string& name, std::int32_t value) {
    std::int32_t status = QVKP_SetSettingInt(name.c_str(), value);
    if (status == 0) return true;
    QvZrbLogTagW(LogLevelDebug, "lm::KPAPIClient::set", L"Cannot set value of %hs, status=%x", name.c_str(), status);
    return false;
}

bool KPAPIClient::sendNotification(const std::string& name, const nlohmann::json& value) {
    // Checked before anything is built or logged, so a refused value leaves no trace.
    if (!value.is_object()) return false;
    nlohmann::json notification = nlohmann::json::object();
    notification["rl"] = name;
    notification["rv"] = value;
    // Serialising checks `name` and every text inside `value` at once; invalid UTF-8 throws here,
    // before the platform is called.
    const std::string text = compactText(notification);
    QVKP_NotifyCommand command{sizeof(QVKP_NotifyCommand), text.c_str(), 0, 0};
    std::int32_t status = QVKP_ExecuteCommand(context.Get(), kQVKPCommandNotify, &command, command.size);
    // Logged on success as well, with status 0.
    QvZrbLogTagW(LogLevelDebug, "lm::KPAPIClient::sendNotification", L"%hs: %d", name.c_str(), status);
    return status == 0;
}

}  // namespace lm
