// The four exports of the KIV core stand-in kiv2_api32.dll. Bad input is refused (a null
// handle, a non-zero status, or for the driver call a result whose low byte is 0), never a crash.
#include <windows.h>

#include <cstring>

#include "base/Text.h"
#include "base/UniqueAny.h"
#include "platform/KIV2Api.h"
#include "standins/common/StandinControl.h"
#include "standins/common/StandinEvents.h"
#include "standins/common/StandinFiles.h"
#include "standins/common/StandinStatus.h"
#include "standins/kiv2_api32/CoreRegistration.h"
#include "standins/kiv2_api32/DriverBlobDecoder.h"

using namespace standin;

namespace {

void refuse(const std::wstring& directory, const std::string& reason) {
    recordEvent(directory, "core", {{"event", "register-refused"}, {"reason", reason}});
}

// Returns an empty object when "core" is missing or no object, so callers can use find and value
// on the result without a type error.
nlohmann::json coreSection(const nlohmann::json& control) {
    auto it = control.find("core");
    return (it != control.end() && it->is_object()) ? *it : nlohmann::json::object();
}

// Sets the event that core.configuredEvent names, if any, once a configuration has been recorded:
// a host that times the start of a plug-in learns when its first driver call arrived. An event
// that cannot be opened is skipped; the configuration stands.
void signalConfigured(const nlohmann::json& core) {
    auto name = core.find("configuredEvent");
    if (name == core.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) return;
    const std::wstring wide = qv::base::Utf8ToUtf16(name->get_ref<const std::string&>());
    if (wide.empty()) return;
    qv::base::UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, wide.c_str()));
    if (event) SetEvent(event.Get());
}

// What the driver received, one line per call in driver.jsonl and as an event.
std::int32_t configure(void* core, std::uint32_t code, const KIV2Buffer* blob) {
    // The shared pointer keeps the registration alive for the whole call, even if another thread
    // removes the handle meanwhile.
    auto registration = CoreRegistration::find(core);
    // A known handle logs to the directory it was registered in, even if the environment has since
    // switched to another. An unknown handle has only the current directory to log to.
    const std::wstring directory = registration ? registration->directory() : stateDirectory();
    const nlohmann::json control = loadControl(directory);
    nlohmann::json line = {{"event", "configure"}, {"core", reinterpret_cast<std::uintptr_t>(core)}, {"code", code}};
    std::string problem;
    if (!registration)
        problem = "unknown core handle";
    else if (blob == nullptr)
        problem = "null blob";
    else if (blob->data == nullptr && blob->size != 0)
        problem = "null blob data";
    // Stays 0 for a refused call, so the low byte tells the caller of the refusal.
    std::int32_t result = 0;
    if (problem.empty()) {
        // A blob that does not decode still counts as received: it is logged with its bytes and
        // the error, and the result does not depend on it. Null data with size 0 also gets here
        // and is logged as an empty blob.
        const DecodedIsolation decoded = decodeIsolationBlob(blob->data, blob->size);
        // Refused calls take no number, so the first accepted call of a registration has seq 1.
        line["seq"] = registration->nextConfigureSequence();
        line["size"] = blob->size;
        line["hex"] = hexBytes(blob->data, blob->size);
        line["valid"] = decoded.valid;
        if (!decoded.valid) line["error"] = decoded.error;
        line["flag"] = decoded.flag;
        line["isolation"] = decoded.flag != 0;
        line["domains"] = decoded.domains;
        // The default 1 has a non-zero low byte and means success. A control value of 256 (0x100)
        // has low byte 0 and so reads as a refusal.
        result = static_cast<std::int32_t>(controlInteger(control, "core", "configureResult", 1));
        line["result"] = result;
    } else {
        line["event"] = "configure-refused";
        line["reason"] = problem;
    }
    appendJsonLine(directory, L"driver.jsonl", line);
    recordEvent(directory, "core", line);
    // Comes after both appends, so that a host woken by the event can already look for the line.
    // Refused calls get here too.
    signalConfigured(coreSection(control));
    return result;
}

}  // namespace

extern "C" {

void* __cdecl KIV2RegisterPlugin(const KIV2RegistrationRecord* record) {
    try {
        const std::wstring directory = stateDirectory();
        if (record == nullptr) {
            refuse(directory, "null record");
            return nullptr;
        }
        KIV2RegistrationRecord copy;
        // The checks and the registration work on this one copy, so a later change to the caller's
        // record cannot come between them.
        std::memcpy(&copy, record, sizeof copy);
        // Checked before the control file is consulted, so a malformed record is logged with its
        // own problem even when control.json refuses all plug-ins.
        const std::string problem = CoreRegistration::checkRecord(copy);
        if (!problem.empty()) {
            refuse(directory, problem);
            return nullptr;
        }
        const nlohmann::json core = coreSection(loadControl(directory));
        // A "register" value that is not a string makes value() throw; the handler below then
        // returns null and no event is written.
        if (core.value("register", std::string("accept")) == "refuse") {
            refuse(directory, "refused by control.json");
            return nullptr;
        }
        return CoreRegistration::add(copy, directory, core.value("messages", nlohmann::json::array()));
    } catch (...) {
        // No exception may cross the C interface, so each failure becomes this export's own
        // refusal value.
        return nullptr;
    }
}

std::int32_t __cdecl KIV2RemovePlugin(void* core) {
    try {
        auto registration = CoreRegistration::find(core);
        const std::wstring directory = registration ? registration->directory() : stateDirectory();
        // find may succeed and remove still fail, when another thread has removed the handle in
        // between. remove also waits for the message thread, so the "remove" event follows the
        // last "message" event, unless the plug-in removes itself from inside a message.
        if (!registration || !CoreRegistration::remove(core)) {
            recordEvent(directory, "core",
                        {{"event", "remove-refused"}, {"core", reinterpret_cast<std::uintptr_t>(core)}});
            return kStatusUnknownHandle;
        }
        recordEvent(directory, "core", {{"event", "remove"}, {"core", reinterpret_cast<std::uintptr_t>(core)}});
        // The handle is already gone at this point: a non-zero removeResult changes the answer,
        // not the removal.
        return static_cast<std::int32_t>(controlInteger(loadControl(directory), "core", "removeResult", 0));
    } catch (...) {
        return kStatusInternal;
    }
}

std::int32_t __stdcall KIV2ConfigureDriver(void* core, std::uint32_t code, const KIV2Buffer* blob) {
    try {
        return configure(core, code, blob);
    } catch (...) {
        return 0;
    }
}

std::int32_t __stdcall KIV2DelayLoadHelper(void) { return 0; }

}  // extern "C"
