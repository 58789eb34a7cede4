// The twelve exports of the settings platform stand-in kpapi32.dll. Every export answers bad
// input with a non-zero status and lets no exception out.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/Text.h"
#include "base/UniqueAny.h"
#include "platform/KPApi.h"
#include "standins/common/SettingsStore.h"
#include "standins/common/StandinControl.h"
#include "standins/common/StandinEvents.h"
#include "standins/common/StandinFiles.h"
#include "standins/common/StandinStatus.h"
#include "standins/kpapi32/BlockAllocator.h"
#include "standins/kpapi32/PlatformContext.h"

using namespace standin;

namespace {

// Passes the body's status through unchanged. A throw, such as std::bad_alloc from a string or a
// type error from the JSON library, becomes kStatusInternal, because an exception must not unwind
// through the C interface into the caller.
template <typename Body>
std::int32_t guarded(Body body) {
    try {
        return body();
    } catch (...) {
        return kStatusInternal;
    }
}

// The store's contents after the checks every getter makes: its arguments, an injected status,
// files that hold JSON objects.
std::int32_t readStore(const char* name, const void* out, const char* function, SettingsStore::Contents& contents) {
    // Arguments are checked before the injected status, so a null pointer gives
    // kStatusInvalidArgument even while a test injects a status for this function.
    if (name == nullptr || out == nullptr) return kStatusInvalidArgument;
    const std::wstring directory = stateDirectory();
    // A non-zero injected status ends the call before the store is read; zero means carry on.
    if (const std::int32_t status = injectedStatus(directory, "kpapi", function)) return status;
    contents = SettingsStore(directory).load();
    return contents.readable ? kStatusOk : kStatusStoreUnavailable;
}

// The stored value of `name` after the same checks.
std::int32_t lookup(const char* name, const void* out, const char* function, nlohmann::json& value) {
    SettingsStore::Contents contents;
    if (const std::int32_t status = readStore(name, out, function, contents)) return status;
    auto it = contents.values.find(name);
    if (it == contents.values.end()) return kStatusNotFound;
    // Copied out, because the contents it was found in end with this call.
    value = *it;
    return kStatusOk;
}

// Shared by both setters, which check their pointers first. An injected status returns before the
// write, so the store stays as it was and no event is logged. The contexts are woken last: a
// rescan started before the write would still read the old value.
std::int32_t store(const char* name, const nlohmann::json& value, const char* function) {
    const std::wstring directory = stateDirectory();
    if (const std::int32_t status = injectedStatus(directory, "kpapi", function)) return status;
    if (!SettingsStore(directory).set(name, value)) return kStatusStoreUnavailable;
    recordEvent(directory, "kpapi", {{"event", "set"}, {"name", name}, {"value", value}});
    PlatformContext::wakeAll();
    return kStatusOk;
}

// A tracked block holding `text` and its terminator; null when none can be allocated.
template <typename Char>
Char* copyText(const std::basic_string<Char>& text) {
    // Counted in bytes with the terminator: L"abc" takes (3 + 1) * 2 = 8, the same text as char
    // takes 4.
    const std::size_t bytes = (text.size() + 1) * sizeof(Char);
    auto* block = static_cast<Char*>(BlockAllocator::instance().allocate(bytes));
    if (block != nullptr) std::memcpy(block, text.c_str(), bytes);
    return block;
}

// Hands a getter's block to its caller; a block that could not be allocated is an internal failure.
template <typename Block>
std::int32_t handOut(Block* block, Block** out) {
    // On failure the caller's pointer is left untouched.
    if (block == nullptr) return kStatusInternal;
    *out = block;
    return kStatusOk;
}

// One block: the 12-byte header, the text pointers, then the texts they point at.
void* multiStringBlock(const std::vector<std::wstring>& texts) {
    // For the texts "ab" and "c" in a 64-bit process: 12 for the header, 2 * 8 for the pointers
    // and (3 + 2) * 2 for the characters, 38 bytes in all. The pointers lead into the same block,
    // so a single QVKP_FreeMemory returns everything.
    std::size_t bytes = kQVKPMultiStringTextsOffset + texts.size() * sizeof(wchar_t*);
    for (const auto& text : texts) bytes += (text.size() + 1) * sizeof(wchar_t);
    auto* block = static_cast<char*>(BlockAllocator::instance().allocate(bytes));
    if (block == nullptr) return nullptr;
    // An empty list still yields a block: a bare header whose count is 0.
    QVKP_MultiStringHeader header{0, 0, static_cast<std::uint32_t>(texts.size())};
    std::memcpy(block, &header, sizeof header);
    auto* pointers = block + kQVKPMultiStringTextsOffset;
    // The texts start right behind the last pointer, at offset 28 in the example above; the second
    // one follows at 28 + 6 = 34.
    auto* cursor = reinterpret_cast<wchar_t*>(pointers + texts.size() * sizeof(wchar_t*));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Copied bytewise, because the pointers start at offset 12, which is not a multiple of the
        // 8 bytes a 64-bit pointer is aligned to.
        std::memcpy(pointers + i * sizeof(wchar_t*), &cursor, sizeof cursor);
        std::memcpy(cursor, texts[i].c_str(), (texts[i].size() + 1) * sizeof(wchar_t));
        cursor += texts[i].size() + 1;
    }
    return block;
}

// A command record as the type its code names. Both the size argument and the record's own first
// word must be that type's size; the record is copied out, as the caller's need not be aligned.
template <typename Command>
std::optional<Command> readCommand(const void* record, std::uint32_t size) {
    // Checked before the copy, so that no more is read than the caller says the record holds.
    if (size != sizeof(Command)) return std::nullopt;
    Command command;
    std::memcpy(&command, record, sizeof command);
    if (command.size != size) return std::nullopt;
    return command;
}

// Takes a text such as {"sub":["A","B"]}. All names are collected before the context is touched,
// so one entry that is not a string refuses the command and leaves the subscriptions as they were.
std::int32_t executeSubscribe(PlatformContext& context, const void* record, std::uint32_t size) {
    const auto command = readCommand<QVKP_SubscribeCommand>(record, size);
    if (!command || command->json == nullptr) return kStatusInvalidArgument;
    // With exceptions switched off, malformed text parses to a discarded value. That is not an
    // object, so the next check turns it into kStatusBadJson.
    const nlohmann::json text = nlohmann::json::parse(command->json, nullptr, false);
    if (!text.is_object() || !text.contains("sub") || !text["sub"].is_array()) return kStatusBadJson;
    std::vector<std::string> names;
    for (const auto& name : text["sub"]) {
        if (!name.is_string()) return kStatusBadJson;
        names.push_back(name.get<std::string>());
    }
    context.recordContextEvent("subscribe", {{"text", command->json}, {"names", names}});
    return context.subscribe(names);
}

std::int32_t executeSetCallback(PlatformContext& context, const void* record, std::uint32_t size) {
    const auto command = readCommand<QVKP_SettingsCallbackCommand>(record, size);
    if (!command || command->callback == nullptr) return kStatusInvalidArgument;
    // This also wakes the watcher, so a waiting notification may be delivered before the event
    // below is written.
    context.setCallback(command->callback, command->userData);
    context.recordContextEvent("set-callback", {{"userData", reinterpret_cast<std::uintptr_t>(command->userData)}});
    return kStatusOk;
}

// Accepts any well-formed JSON, not just objects, and only records it: the text goes to the events
// log and no callback is queued.
std::int32_t executeNotify(PlatformContext& context, const void* record, std::uint32_t size) {
    const auto command = readCommand<QVKP_NotifyCommand>(record, size);
    if (!command || command->json == nullptr) return kStatusInvalidArgument;
    const nlohmann::json text = nlohmann::json::parse(command->json, nullptr, false);
    if (text.is_discarded()) return kStatusBadJson;
    context.recordContextEvent("notification",
                               {{"text", command->json}, {"reserved", {command->reserved8, command->reserved12}}});
    return kStatusOk;
}

}  // namespace

extern "C" {

// The event is written before the injected status is looked up, so a call that is made to fail
// still shows in the log.
std::int32_t __cdecl QVKP_DelayLoadInitialize(void) {
    return guarded([] {
        const std::wstring directory = stateDirectory();
        recordEvent(directory, "kpapi", {{"event", "delay-load-initialize"}});
        return injectedStatus(directory, "kpapi", "DelayLoadInitialize");
    });
}

std::int32_t __cdecl QVKP_InitializeScanningPlatformContext(const QVKP_Parameters* params, void** context) {
    return guarded([&] { return PlatformContext::open(params, context); });
}

std::int32_t __cdecl QVKP_UninitializeScanningPlatformContext(void* context) {
    return guarded([&] { return PlatformContext::close(context); });
}

// Returns a pointer instead of a status, so it has its own catch in place of guarded. Null can
// mean an unknown context, a failure or a context opened with null user data; the caller can't
// tell these apart.
void* __cdecl QVKP_QueryUserData(void* context) {
    try {
        auto live = PlatformContext::find(context);
        return live ? live->userData() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

std::int32_t __cdecl QVKP_ExecuteCommand(void* context, std::uint32_t code, const void* record,
                                         std::uint32_t recordSize) {
    return guarded([&]() -> std::int32_t {
        const std::wstring directory = stateDirectory();
        // The command code is part of the name, so a test can fail one command and let the others
        // pass: code 7 is looked up as "ExecuteCommand.7".
        if (const std::int32_t status = injectedStatus(directory, "kpapi", "ExecuteCommand." + std::to_string(code)))
            return status;
        // The shared pointer keeps the context object alive until the command returns, even when
        // another thread closes the handle meanwhile.
        auto live = PlatformContext::find(context);
        if (!live) return kStatusUnknownHandle;
        if (record == nullptr) return kStatusInvalidArgument;
        switch (code) {
            case kQVKPCommandSubscribe: return executeSubscribe(*live, record, recordSize);
            case kQVKPCommandSetSettingsCallback: return executeSetCallback(*live, record, recordSize);
            case kQVKPCommandNotify: return executeNotify(*live, record, recordSize);
            default: return kStatusInvalidArgument;
        }
    });
}

std::int32_t __cdecl QVKP_GetSettingInt(const char* name, std::int32_t* value) {
    return guarded([&]() -> std::int32_t {
        nlohmann::json stored;
        if (const std::int32_t status = lookup(name, value, "GetSettingInt", stored)) return status;
        // Tested first, because is_number_integer is also true for unsigned values. The JSON
        // parser stores non-negative integers as unsigned and negative ones as signed. Either is
        // cut to 32 bits, so a stored 4294967295 comes back as -1. Fractions and booleans are the
        // wrong type.
        if (stored.is_number_unsigned()) {
            *value = static_cast<std::int32_t>(stored.get<std::uint64_t>());
        } else if (stored.is_number_integer()) {
            *value = static_cast<std::int32_t>(stored.get<std::int64_t>());
        } else {
            return kStatusWrongType;
        }
        return kStatusOk;
    });
}

std::int32_t __cdecl QVKP_GetSettingString(const char* name, wchar_t** text) {
    return guarded([&]() -> std::int32_t {
        nlohmann::json stored;
        if (const std::int32_t status = lookup(name, text, "GetSettingString", stored)) return status;
        if (!stored.is_string()) return kStatusWrongType;
        // The caller owns the copy and returns it through QVKP_FreeMemory.
        return handOut(copyText(qv::base::Utf8ToUtf16Replacing(stored.get<std::string>())), text);
    });
}

std::int32_t __cdecl QVKP_GetSettingMultiString(const char* name, void** block) {
    return guarded([&]() -> std::int32_t {
        nlohmann::json stored;
        if (const std::int32_t status = lookup(name, block, "GetSettingMultiString", stored)) return status;
        if (!stored.is_array()) return kStatusWrongType;
        // Every item is checked and converted before the block is allocated, so an array with a
        // wrong item leaves no block behind.
        std::vector<std::wstring> texts;
        for (const auto& item : stored) {
            if (!item.is_string()) return kStatusWrongType;
            texts.push_back(qv::base::Utf8ToUtf16Replacing(item.get<std::string>()));
        }
        return handOut(multiStringBlock(texts), block);
    });
}

std::int32_t __cdecl QVKP_QuerySettingValue(const char* name, char** json) {
    return guarded([&]() -> std::int32_t {
        SettingsStore::Contents contents;
        // Uses readStore instead of lookup, because settingText works on the whole contents and a
        // value of any JSON type may be asked for.
        if (const std::int32_t status = readStore(name, json, "QuerySettingValue", contents)) return status;
        const auto text = settingText(contents, name);
        if (!text) return kStatusNotFound;
        return handOut(copyText(*text), json);
    });
}

std::int32_t __cdecl QVKP_SetSettingInt(const char* name, std::int32_t value) {
    return guarded([&]() -> std::int32_t {
        // The store helper doesn't check the name, so it has to happen here.
        if (name == nullptr) return kStatusInvalidArgument;
        return store(name, value, "SetSettingInt");
    });
}

std::int32_t __cdecl QVKP_SetSettingString(const char* name, const wchar_t* text) {
    return guarded([&]() -> std::int32_t {
        if (name == nullptr || text == nullptr) return kStatusInvalidArgument;
        return store(name, qv::base::Utf16ToUtf8(text), "SetSettingString");
    });
}

std::int32_t __cdecl QVKP_FreeMemory(std::uint32_t zero, void* block) {
    return guarded([&]() -> std::int32_t {
        // A refused call counts as a bad free and leaves the block live. Release counts its own
        // failures, so the last line must not count them again.
        if (zero != 0 || block == nullptr) {
            BlockAllocator::instance().countBadFree();
            return kStatusInvalidArgument;
        }
        return BlockAllocator::instance().release(block) ? kStatusOk : kStatusUnknownBlock;
    });
}

}  // extern "C"

namespace {

// At unload, blocks never returned are written to kpapi-exit-<pid>.json of the state directory,
// for tests that only see the process from outside. No locks and no allocation: at process
// exit the other threads are gone and may have held either.
void writeExitReport() {
    const KpapiStandinCounters& c = BlockAllocator::instance().counters();
    // A process that never took a block and never made a bad free leaves no report.
    if (c.blocksHandedOut == 0 && c.badFrees == 0) return;
    wchar_t directory[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"KIV_STANDIN_STATE", directory, MAX_PATH);
    // The call returns 0 for an unset variable and the needed size for one that doesn't fit; both
    // lead to the user profile instead.
    if (length == 0 || length >= MAX_PATH) {
        // The 16 characters held back leave room for the 12 of "\kiv-standin" and the terminator.
        length = GetEnvironmentVariableW(L"USERPROFILE", directory, MAX_PATH - 16);
        if (length == 0 || length >= MAX_PATH - 16) return;
        wcscat(directory, L"\\kiv-standin");
    }
    wchar_t path[MAX_PATH + 64];
    _snwprintf(path, MAX_PATH + 64, L"%s\\kpapi-exit-%lu.json", directory, GetCurrentProcessId());
    // _snwprintf writes no terminator when the text fills the buffer.
    path[MAX_PATH + 63] = L'\0';
    char text[256];
    const int size =
        _snprintf(text, sizeof text,
                  "{\"pid\":%lu,\"liveBlocks\":%ld,\"blocksHandedOut\":%ld,\"blocksReturned\":%ld,"
                  "\"badFrees\":%ld,\"contextsOpen\":%ld}\n",
                  GetCurrentProcessId(), c.liveBlocks, c.blocksHandedOut, c.blocksReturned, c.badFrees, c.contextsOpen);
    // A negative size means the text didn't fit; then no report is written rather than half of
    // one.
    if (size <= 0) return;
    // CREATE_ALWAYS replaces a report left by an earlier process that had the same id.
    const qv::base::UniqueFileHandle file(
        CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    WriteFile(file.Get(), text, static_cast<DWORD>(size), &written, nullptr);
}

}  // namespace

// The counters must be attached before an export can use them, and the exit report must be written
// before they are detached, since it reads them. The last parameter is ignored, so FreeLibrary and
// process exit take the same path.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Each context starts several threads, and nothing here needs to hear of their start or
        // end.
        DisableThreadLibraryCalls(instance);
        BlockAllocator::instance().attach();
    } else if (reason == DLL_PROCESS_DETACH) {
        writeExitReport();
        BlockAllocator::instance().detach();
    }
    return TRUE;
}
