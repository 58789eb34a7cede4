// kpapictl: a person's (and a test's) handle on the stand-ins' state directory while a host
// runs: change settings (the platform notices within a second and notifies subscribers),
// inject raw notifications, steer the stand-ins through control.json, read what the driver got.
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Text.h"
#include "base/UniqueAny.h"
#include "standins/common/SettingsStore.h"
#include "standins/common/StandinControl.h"
#include "standins/common/StandinFiles.h"

using namespace standin;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

const char kUsage[] =
    "usage: kpapictl [--state DIR] COMMAND [ARGUMENTS]\n"
    "  state                       print the state directory\n"
    "  get NAME                    print a setting (exit 1 when absent)\n"
    "  list                        print every setting\n"
    "  set-int NAME N              store a 32-bit integer\n"
    "  set-string NAME TEXT        store a string\n"
    "  set-json NAME JSON          store any JSON value (a list of domains: [\"a.com\",\"b.com\"])\n"
    "  set-json-file NAME PATH     the same with the JSON in a file (long lists)\n"
    "  set-raw NAME TEXT           make QVKP_QuerySettingValue hand out TEXT as is (need not be JSON)\n"
    "  delete NAME                 remove a setting\n"
    "  notify-raw TEXT             deliver TEXT once to a settings-changed callback\n"
    "  notify-file PATH            the same with the contents of a file\n"
    "  notify-null                 deliver a null text once\n"
    "  connect | disconnect        deliver one on-connect / on-disconnect callback\n"
    "  driver [--all]              what the driver was last configured with (--all: every call)\n"
    "  events                      print the event log\n"
    "  control                     print control.json\n"
    "  control-set SECTION KEY JSON   set control.json's SECTION.KEY (sections: kpapi, core)\n"
    "  fault NAME STATUS           make a settings platform call answer STATUS\n"
    "                              (NAME: InitializeScanningPlatformContext, ExecuteCommand.3,\n"
    "                              ExecuteCommand.4, ExecuteCommand.7, GetSettingInt, ...; 0 clears)\n"
    "  control-clear               remove control.json\n";

void writeOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "kpapictl: %s\n", message.c_str());
    return code;
}

int usage(const std::string& message) {
    fail(kExitUsage, message);
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

bool parseInt32(const std::string& text, std::int32_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

bool parseJson(const std::string& text, nlohmann::json& value, std::string& error) {
    try {
        value = nlohmann::json::parse(text);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// A file named so that it sorts after every earlier one, written under another name first so
// that the platform never reads it half written.
bool dropFile(const std::wstring& directory, const wchar_t* prefix, const wchar_t* extension,
              const std::string& content) {
    static unsigned counter = 0;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const unsigned long long stamp = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    wchar_t name[128];
    _snwprintf(name, 128, L"%s%020I64u-%08lx-%04x%s", prefix, stamp, GetCurrentProcessId(), counter++, extension);
    name[127] = L'\0';
    const std::wstring final = joinPath(directory, name);
    const std::wstring temporary = joinPath(directory, std::wstring(L"tmp-") + name);
    qv::base::UniqueFileHandle file(
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    const bool ok = content.empty() ||
                    (WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                     written == content.size());
    file.Reset();
    if (!ok || !MoveFileExW(temporary.c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

bool updateControl(const std::wstring& directory, const std::string& section, const std::string& key,
                   const nlohmann::json& value) {
    StateLock lock(directory);
    nlohmann::json control = loadControl(directory);
    if (!control[section].is_object()) control[section] = nlohmann::json::object();
    if (section == "kpapi" && key.rfind("status.", 0) == 0) {
        auto& statuses = control[section]["status"];
        if (!statuses.is_object()) statuses = nlohmann::json::object();
        if (value == 0)
            statuses.erase(key.substr(7));
        else
            statuses[key.substr(7)] = value;
    } else {
        control[section][key] = value;
    }
    return replaceFile(joinPath(directory, L"control.json"), control.dump(2) + "\n");
}

std::string describeDriverCall(const nlohmann::json& line) {
    std::string text = "#" + std::to_string(line.value("seq", 0)) + " code " + std::to_string(line.value("code", 0u));
    if (line.value("event", std::string()) == "configure-refused")
        return text + " refused: " + line.value("reason", std::string()) + "\n";
    text += " result " + std::to_string(line.value("result", 0));
    text += line.value("isolation", false) ? " isolation on" : " isolation off";
    const auto domains = line.value("domains", nlohmann::json::array());
    text += " domains " + std::to_string(domains.size()) + " " + compactJson(domains);
    if (!line.value("valid", false)) text += "\n  INVALID BLOB: " + line.value("error", std::string());
    text += "\n  bytes " + std::to_string(line.value("size", 0u)) + ": " + line.value("hex", std::string()) + "\n";
    return text;
}

int showDriver(const std::wstring& directory, bool all) {
    const auto content = readWholeFile(joinPath(directory, L"driver.jsonl"));
    if (!content || content->empty()) return fail(kExitNotFound, "the driver has not been configured");
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    while (start < content->size()) {
        std::size_t end = content->find('\n', start);
        if (end == std::string::npos) end = content->size();
        nlohmann::json line = nlohmann::json::parse(content->substr(start, end - start), nullptr, false);
        if (line.is_object()) lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.empty()) return fail(kExitNotFound, "the driver has not been configured");
    if (all)
        for (const auto& line : lines) writeOut(describeDriverCall(line));
    else
        writeOut(describeDriverCall(lines.back()));
    return kExitOk;
}

int printFile(const std::wstring& directory, const wchar_t* name) {
    const auto content = readWholeFile(joinPath(directory, name));
    if (!content) return fail(kExitNotFound, qv::base::Utf16ToUtf8(name) + " does not exist");
    writeOut(*content);
    return kExitOk;
}

int run(std::vector<std::string> args) {
    if (!args.empty() && args[0] == "--state") {
        if (args.size() < 2 || args[1].empty()) return usage("--state needs a directory");
        SetEnvironmentVariableW(L"KIV_STANDIN_STATE", qv::base::Utf8ToUtf16Replacing(args[1]).c_str());
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage("no command");
    const std::string command = args[0];
    const std::size_t count = args.size() - 1;
    auto expect = [&](std::size_t n) { return count == n; };
    const std::wstring directory = stateDirectory();
    SettingsStore store(directory);

    if (command == "help" || command == "--help") {
        writeOut(kUsage);
        return kExitOk;
    }
    if (command == "state" && expect(0)) {
        writeOut(qv::base::Utf16ToUtf8(directory) + "\n");
        return kExitOk;
    }
    if (command == "get" && expect(1)) {
        const auto contents = store.load();
        if (!contents.readable) return fail(kExitFailed, "the settings files are not valid JSON objects");
        const auto text = settingText(contents, args[1]);
        if (!text) return fail(kExitNotFound, "no setting " + args[1]);
        writeOut(*text + "\n");
        return kExitOk;
    }
    if (command == "list" && expect(0)) {
        const auto contents = store.load();
        if (!contents.readable) return fail(kExitFailed, "the settings files are not valid JSON objects");
        writeOut(contents.values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        return kExitOk;
    }
    if ((command == "set-int" || command == "set-string" || command == "set-json") && expect(2)) {
        nlohmann::json value;
        if (command == "set-int") {
            std::int32_t number;
            if (!parseInt32(args[2], number)) return fail(kExitUsage, "not a 32-bit integer: " + args[2]);
            value = number;
        } else if (command == "set-string") {
            value = args[2];
        } else {
            std::string error;
            if (!parseJson(args[2], value, error)) return fail(kExitUsage, "not valid JSON: " + error);
        }
        if (!store.set(args[1], value))
            return fail(kExitFailed, "cannot write the settings in " + qv::base::Utf16ToUtf8(directory));
        return kExitOk;
    }
    if (command == "set-json-file" && expect(2)) {
        const auto content = readWholeFile(qv::base::Utf8ToUtf16Replacing(args[2]));
        if (!content) return fail(kExitUsage, "cannot read " + args[2]);
        nlohmann::json value;
        std::string error;
        if (!parseJson(*content, value, error)) return fail(kExitUsage, "not valid JSON: " + error);
        if (!store.set(args[1], value))
            return fail(kExitFailed, "cannot write the settings in " + qv::base::Utf16ToUtf8(directory));
        return kExitOk;
    }
    if (command == "set-raw" && expect(2)) {
        if (!store.setRaw(args[1], args[2])) return fail(kExitFailed, "cannot write the settings");
        return kExitOk;
    }
    if (command == "delete" && expect(1)) {
        if (!store.erase(args[1])) return fail(kExitFailed, "cannot write the settings");
        return kExitOk;
    }
    if (command == "notify-raw" && expect(1)) {
        return dropFile(directory, L"notify-", L".txt", args[1]) ? kExitOk
                                                                 : fail(kExitFailed, "cannot write the notification");
    }
    if (command == "notify-file" && expect(1)) {
        const auto content = readWholeFile(qv::base::Utf8ToUtf16Replacing(args[1]));
        if (!content) return fail(kExitUsage, "cannot read " + args[1]);
        return dropFile(directory, L"notify-", L".txt", *content) ? kExitOk
                                                                  : fail(kExitFailed, "cannot write the notification");
    }
    if (command == "notify-null" && expect(0)) {
        return dropFile(directory, L"notify-", L".null", "") ? kExitOk
                                                             : fail(kExitFailed, "cannot write the notification");
    }
    if ((command == "connect" || command == "disconnect") && expect(0)) {
        const wchar_t* prefix = command == "connect" ? L"event-connect-" : L"event-disconnect-";
        return dropFile(directory, prefix, L"", "") ? kExitOk : fail(kExitFailed, "cannot write the event");
    }
    if (command == "driver" && (expect(0) || (expect(1) && args[1] == "--all"))) {
        return showDriver(directory, count == 1);
    }
    if (command == "events" && expect(0)) return printFile(directory, L"events.jsonl");
    if (command == "control" && expect(0)) return printFile(directory, L"control.json");
    if (command == "control-set" && expect(3)) {
        if (args[1] != "kpapi" && args[1] != "core") return fail(kExitUsage, "unknown section " + args[1]);
        nlohmann::json value;
        std::string error;
        if (!parseJson(args[3], value, error)) return fail(kExitUsage, "not valid JSON: " + error);
        return updateControl(directory, args[1], args[2], value) ? kExitOk
                                                                 : fail(kExitFailed, "cannot write control.json");
    }
    if (command == "fault" && expect(2)) {
        std::int32_t status;
        if (args[1].empty()) return fail(kExitUsage, "empty call name");
        if (!parseInt32(args[2], status)) return fail(kExitUsage, "not a 32-bit status: " + args[2]);
        return updateControl(directory, "kpapi", "status." + args[1], status)
                   ? kExitOk
                   : fail(kExitFailed, "cannot write control.json");
    }
    if (command == "control-clear" && expect(0)) {
        StateLock lock(directory);
        if (!DeleteFileW(joinPath(directory, L"control.json").c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            return fail(kExitFailed, "cannot remove control.json");
        return kExitOk;
    }
    return usage("unknown command or wrong number of arguments: " + command);
}

}  // namespace

int main() {
    // Exact bytes: UTF-8 and LF line ends, whether read by a person or by a test.
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return fail(kExitUsage, "cannot read the command line");
    const qv::base::UniqueLocalMemory argvOwner(argv);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(qv::base::Utf16ToUtf8(argv[i]));
    try {
        return run(std::move(args));
    } catch (const std::exception& e) {
        return fail(kExitFailed, e.what());
    }
}
