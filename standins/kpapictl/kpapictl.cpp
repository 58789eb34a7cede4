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
#include "standins/kpapictl/CommandTable.h"

using namespace standin;

namespace {

// Turns one command line into one exit code. main converts the arguments to UTF-8, run takes off
// an optional --state and asks the command table for the row that fits the name and arguments, and
// that row's handler does the work. Handlers act on the state directory through the settings
// store, through control.json or by dropping a new file into it. Results go to stdout, messages to
// stderr, and the returned code travels back unchanged to main.
constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

// The length is passed explicitly, so a NUL inside the text is written like any other byte.
void writeOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Hands back the code it was given, so that a handler can report and return in one statement.
int fail(int code, const std::string& message) {
    std::fprintf(stderr, "kpapictl: %s\n", message.c_str());
    return code;
}

// Accepts the text only when strtoll consumes all of it: "12x" is refused at the x, and 2147483648
// parses but fails the range check. Leading blanks and a plus sign pass, as strtoll skips them. On
// failure value is left untouched.
bool parseInt32(const std::string& text, std::int32_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a stale error would make a good
    // number fail.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

// Turns the parser's exception into a message, so that bad JSON ends as a usage error; uncaught,
// it would reach main and exit with kExitFailed.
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
    // Tells apart files that this process drops within the same clock tick.
    static unsigned counter = 0;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const unsigned long long stamp = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    wchar_t name[128];
    // The stamp is padded to 20 digits, enough for any 64-bit value, so that comparing names as
    // text gives the same order as comparing times: without the zeros, 10 would sort before 9.
    _snwprintf(name, 128, L"%s%020I64u-%08lx-%04x%s", prefix, stamp, GetCurrentProcessId(), counter++, extension);
    // _snwprintf writes no terminator when the output fills the buffer.
    name[127] = L'\0';
    const std::wstring final = joinPath(directory, name);
    // Being in the same directory, the temporary can be renamed into place without copying its
    // content, and its name starts with "tmp-" instead of the prefix.
    const std::wstring temporary = joinPath(directory, std::wstring(L"tmp-") + name);
    qv::base::UniqueFileHandle file(
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // Empty content is valid and leaves a file of zero bytes, as the null notification and the
    // connection events need. A short write counts as a failure.
    const bool ok = content.empty() ||
                    (WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                     written == content.size());
    // The file was opened without sharing, so it has to be closed before it can be moved.
    file.Reset();
    if (!ok || !MoveFileExW(temporary.c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

// Loads control.json, changes one value and replaces the whole file. In section kpapi a key such
// as "status.GetSettingInt" is split, so that the value 5 ends up as
// {"kpapi":{"status":{"GetSettingInt":5}}}; any other key is stored under its literal name, dots
// included.
bool updateControl(const std::wstring& directory, const std::string& section, const std::string& key,
                   const nlohmann::json& value) {
    // Held from the load to the replacement, so that a change made by another holder of the lock
    // cannot fall in between and be lost.
    StateLock lock(directory);
    nlohmann::json control = loadControl(directory);
    // Indexing a missing section creates it as null. Whatever is not an object is replaced by an
    // empty one, since storing a key in a string or a number would throw.
    if (!control[section].is_object()) control[section] = nlohmann::json::object();
    if (section == "kpapi" && key.rfind("status.", 0) == 0) {
        auto& statuses = control[section]["status"];
        if (!statuses.is_object()) statuses = nlohmann::json::object();
        // Zero clears a status by removing its entry instead of storing it; clearing one that is
        // absent does nothing. The 7 is the length of "status.".
        if (value == 0)
            statuses.erase(key.substr(7));
        else
            statuses[key.substr(7)] = value;
    } else {
        control[section][key] = value;
    }
    return replaceFile(joinPath(directory, L"control.json"), control.dump(2) + "\n");
}

// Each field is read with a default, so a line that lacks some still gets a description. The
// default also sets the type: 0u keeps a code above the signed range from being printed as
// negative.
std::string describeDriverCall(const nlohmann::json& line) {
    std::string text = "#" + std::to_string(line.value("seq", 0)) + " code " + std::to_string(line.value("code", 0u));
    // A refused call is described by its reason alone and returns before the result, domains and
    // bytes.
    if (line.value("event", std::string()) == "configure-refused")
        return text + " refused: " + line.value("reason", std::string()) + "\n";
    text += " result " + std::to_string(line.value("result", 0));
    text += line.value("isolation", false) ? " isolation on" : " isolation off";
    const auto domains = line.value("domains", nlohmann::json::array());
    text += " domains " + std::to_string(domains.size()) + " " + compactJson(domains);
    // A line without the field counts as invalid.
    if (!line.value("valid", false)) text += "\n  INVALID BLOB: " + line.value("error", std::string());
    text += "\n  bytes " + std::to_string(line.value("size", 0u)) + ": " + line.value("hex", std::string()) + "\n";
    return text;
}

// Reads the log as one JSON object per line and describes the last one, or all of them in file
// order.
int showDriver(const std::wstring& directory, bool all) {
    const auto content = readWholeFile(joinPath(directory, L"driver.jsonl"));
    if (!content || content->empty()) return fail(kExitNotFound, "the driver has not been configured");
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    while (start < content->size()) {
        std::size_t end = content->find('\n', start);
        // The last line may lack its newline and then runs to the end of the content.
        if (end == std::string::npos) end = content->size();
        // With exceptions off, a broken line yields a discarded value, which is not an object.
        // Blank or half-written lines are therefore skipped and don't end the command.
        nlohmann::json line = nlohmann::json::parse(content->substr(start, end - start), nullptr, false);
        if (line.is_object()) lines.push_back(std::move(line));
        start = end + 1;
    }
    // A file holding no usable line gets the same answer as a missing one.
    if (lines.empty()) return fail(kExitNotFound, "the driver has not been configured");
    if (all)
        for (const auto& line : lines) writeOut(describeDriverCall(line));
    else
        writeOut(describeDriverCall(lines.back()));
    return kExitOk;
}

// Copies the bytes unchanged. An existing but empty file prints nothing and still succeeds; just a
// file that can't be read gives kExitNotFound.
int printFile(const std::wstring& directory, const wchar_t* name) {
    const auto content = readWholeFile(joinPath(directory, name));
    if (!content) return fail(kExitNotFound, qv::base::Utf16ToUtf8(name) + " does not exist");
    writeOut(*content);
    return kExitOk;
}

std::string directoryText(const std::wstring& directory) { return qv::base::Utf16ToUtf8(directory); }

// The common last step of the set commands that store JSON values. values[0] can be read unchecked
// because their table rows all demand a NAME.
int storeValue(const CommandTable::Call& call, const nlohmann::json& value) {
    if (!SettingsStore(call.directory).set(call.values[0], value))
        return fail(kExitFailed, "cannot write the settings in " + directoryText(call.directory));
    return kExitOk;
}

// The text is parsed before the store is touched, so invalid JSON changes no setting.
int storeJson(const CommandTable::Call& call, const std::string& text) {
    nlohmann::json value;
    std::string error;
    if (!parseJson(text, value, error)) return fail(kExitUsage, "not valid JSON: " + error);
    return storeValue(call, value);
}

// Maps the outcome of dropFile to an exit code; what completes the sentence "cannot write ...".
int drop(const CommandTable::Call& call, const wchar_t* prefix, const wchar_t* extension, const std::string& content,
         const char* what) {
    return dropFile(call.directory, prefix, extension, content)
               ? kExitOk
               : fail(kExitFailed, std::string("cannot write ") + what);
}

int showState(const CommandTable::Call& call) {
    writeOut(directoryText(call.directory) + "\n");
    return kExitOk;
}

// Keeps two failures apart for scripts: settings that can't be read exit with 3, a name that isn't
// there with 1.
int getSetting(const CommandTable::Call& call) {
    const auto contents = SettingsStore(call.directory).load();
    if (!contents.readable) return fail(kExitFailed, "the settings files are not valid JSON objects");
    const auto text = settingText(contents, call.values[0]);
    if (!text) return fail(kExitNotFound, "no setting " + call.values[0]);
    writeOut(*text + "\n");
    return kExitOk;
}

int listSettings(const CommandTable::Call& call) {
    const auto contents = SettingsStore(call.directory).load();
    if (!contents.readable) return fail(kExitFailed, "the settings files are not valid JSON objects");
    // Non-ASCII text is printed as UTF-8, not as escapes, and bytes that aren't valid UTF-8 become
    // replacement characters; the default handler would throw on them.
    writeOut(contents.values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    return kExitOk;
}

int setInt(const CommandTable::Call& call) {
    std::int32_t number;
    if (!parseInt32(call.values[1], number)) return fail(kExitUsage, "not a 32-bit integer: " + call.values[1]);
    return storeValue(call, number);
}

// The argument becomes a JSON string whatever it looks like: set-string n 3 stores "3", where
// set-int n 3 stores the number.
int setString(const CommandTable::Call& call) { return storeValue(call, call.values[1]); }

int setJson(const CommandTable::Call& call) { return storeJson(call, call.values[1]); }

// Arguments are held as UTF-8, so the path is converted back to UTF-16 before the file is opened.
int setJsonFile(const CommandTable::Call& call) {
    const auto content = readWholeFile(qv::base::Utf8ToUtf16Replacing(call.values[1]));
    if (!content) return fail(kExitUsage, "cannot read " + call.values[1]);
    return storeJson(call, *content);
}

// Passes the text on without parsing it, unlike set-json, which refuses what isn't JSON.
int setRaw(const CommandTable::Call& call) {
    if (!SettingsStore(call.directory).setRaw(call.values[0], call.values[1]))
        return fail(kExitFailed, "cannot write the settings");
    return kExitOk;
}

int deleteSetting(const CommandTable::Call& call) {
    if (!SettingsStore(call.directory).erase(call.values[0])) return fail(kExitFailed, "cannot write the settings");
    return kExitOk;
}

int notifyRaw(const CommandTable::Call& call) {
    return drop(call, L"notify-", L".txt", call.values[0], "the notification");
}

int notifyFile(const CommandTable::Call& call) {
    const auto content = readWholeFile(qv::base::Utf8ToUtf16Replacing(call.values[0]));
    if (!content) return fail(kExitUsage, "cannot read " + call.values[0]);
    return drop(call, L"notify-", L".txt", *content, "the notification");
}

// The extension carries the meaning: notify-raw with an empty text also drops an empty file, but
// as .txt, which is an empty text and not a null one.
int notifyNull(const CommandTable::Call& call) { return drop(call, L"notify-", L".null", "", "the notification"); }

// One row serves both names, so the name it was called by picks the prefix; whatever isn't
// "connect" can only be "disconnect".
int connectionEvent(const CommandTable::Call& call) {
    return drop(call, call.name == "connect" ? L"event-connect-" : L"event-disconnect-", L"", "", "the event");
}

// The row admits nothing or the word --all, so the presence of a value is enough to tell.
int driver(const CommandTable::Call& call) { return showDriver(call.directory, !call.values.empty()); }

int events(const CommandTable::Call& call) { return printFile(call.directory, L"events.jsonl"); }

int control(const CommandTable::Call& call) { return printFile(call.directory, L"control.json"); }

int setControl(const CommandTable::Call& call) {
    const std::string& section = call.values[0];
    // updateControl would create a section of any name, so a misspelt one has to be stopped here.
    if (section != "kpapi" && section != "core") return fail(kExitUsage, "unknown section " + section);
    nlohmann::json value;
    std::string error;
    if (!parseJson(call.values[2], value, error)) return fail(kExitUsage, "not valid JSON: " + error);
    return updateControl(call.directory, section, call.values[1], value)
               ? kExitOk
               : fail(kExitFailed, "cannot write control.json");
}

// Writes the same entry as control-set with section kpapi and key status.NAME, but takes just a
// 32-bit integer as the status.
int setFault(const CommandTable::Call& call) {
    std::int32_t status;
    // An empty name would otherwise be stored as a status entry with an empty key.
    if (call.values[0].empty()) return fail(kExitUsage, "empty call name");
    if (!parseInt32(call.values[1], status)) return fail(kExitUsage, "not a 32-bit status: " + call.values[1]);
    return updateControl(call.directory, "kpapi", "status." + call.values[0], status)
               ? kExitOk
               : fail(kExitFailed, "cannot write control.json");
}

int clearControl(const CommandTable::Call& call) {
    StateLock lock(call.directory);
    // A file that is already gone counts as success, so the command can be repeated.
    if (!DeleteFileW(joinPath(call.directory, L"control.json").c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return fail(kExitFailed, "cannot remove control.json");
    return kExitOk;
}

// Built on first use and shared by the lookup and the usage text. The arguments column is what
// lets handlers index values without checking: "NAME N" guarantees values[0] and values[1].
// Changing a row's arguments means changing its handler too.
const CommandTable& commands() {
    static const CommandTable table(
        "usage: kpapictl [--state DIR] COMMAND [ARGUMENTS]\n",
        {
            {"state", "", "print the state directory", showState},
            {"get", "NAME", "print a setting (exit 1 when absent)", getSetting},
            {"list", "", "print every setting", listSettings},
            {"set-int", "NAME N", "store a 32-bit integer", setInt},
            {"set-string", "NAME TEXT", "store a string", setString},
            {"set-json", "NAME JSON", "store any JSON value (a list of domains: [\"a.com\",\"b.com\"])", setJson},
            {"set-json-file", "NAME PATH", "the same with the JSON in a file (long lists)", setJsonFile},
            {"set-raw", "NAME TEXT", "make QVKP_QuerySettingValue hand out TEXT as is (need not be JSON)", setRaw},
            {"delete", "NAME", "remove a setting", deleteSetting},
            {"notify-raw", "TEXT", "deliver TEXT once to a settings-changed callback", notifyRaw},
            {"notify-file", "PATH", "the same with the contents of a file", notifyFile},
            {"notify-null", "", "deliver a null text once", notifyNull},
            {"connect | disconnect", "", "deliver one on-connect / on-disconnect callback", connectionEvent},
            {"driver", "[--all]", "what the driver was last configured with (--all: every call)", driver},
            {"events", "", "print the event log", events},
            {"control", "", "print control.json", control},
            {"control-set", "SECTION KEY JSON", "set control.json's SECTION.KEY (sections: kpapi, core)", setControl},
            {"fault", "NAME STATUS",
             "make a settings platform call answer STATUS\n"
             "(NAME: InitializeScanningPlatformContext, ExecuteCommand.3,\n"
             "ExecuteCommand.4, ExecuteCommand.7, GetSettingInt, ...; 0 clears)",
             setFault},
            {"control-clear", "", "remove control.json", clearControl},
        });
    return table;
}

// The text goes to stderr, so stdout stays empty on a misuse; asking for help prints the same text
// to stdout and exits with 0.
int usage(const std::string& message) {
    fail(kExitUsage, message);
    std::fputs(commands().usage().c_str(), stderr);
    return kExitUsage;
}

int run(std::vector<std::string> args) {
    // Recognised as the first argument only; after the command name it is an ordinary value.
    if (!args.empty() && args[0] == "--state") {
        if (args.size() < 2 || args[1].empty()) return usage("--state needs a directory");
        // stateDirectory takes no argument, so the choice is handed over through the environment
        // and has to be set before the call below.
        SetEnvironmentVariableW(L"KIV_STANDIN_STATE", qv::base::Utf8ToUtf16Replacing(args[1]).c_str());
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage("no command");
    const std::string name = args[0];
    const std::vector<std::string> values(args.begin() + 1, args.end());
    const std::wstring directory = stateDirectory();  // made when missing, whatever the command
    // Handled ahead of the lookup because the table has no row for help; further arguments are
    // ignored.
    if (name == "help" || name == "--help") {
        writeOut(commands().usage());
        return kExitOk;
    }
    const CommandTable::Command* command = commands().find(name, values);
    if (command == nullptr) return usage("unknown command or wrong number of arguments: " + name);
    // Call holds references, so these three locals have to live until the handler returns.
    return command->run({name, values, directory});
}

}  // namespace

int main() {
    // Exact bytes: UTF-8 and LF line ends, whether read by a person or by a test.
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    // The wide command line keeps characters that narrow arguments in the system's code page could
    // lose.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return fail(kExitUsage, "cannot read the command line");
    // The array is one block from the system that the caller must free; the owner does so on every
    // way out.
    const qv::base::UniqueLocalMemory argvOwner(argv);
    std::vector<std::string> args;
    // Index 0 is the program's own name.
    for (int i = 1; i < argc; ++i) args.push_back(qv::base::Utf16ToUtf8(argv[i]));
    try {
        return run(std::move(args));
    } catch (const std::exception& e) {
        return fail(kExitFailed, e.what());
    }
}
