// kiv2check.exe: explains an installation the way the plug-in itself sees it (see README,
// "Checking an installation"). Exit 0: both libraries resolve and the log folder can be created
// or written; 1: otherwise, the last line says the first reason; 2: bad arguments.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/kiv2check/CheckArguments.h"
#include "tools/kiv2check/LibraryCheck.h"
#include "tools/kiv2check/LogCheck.h"
#include "tools/kiv2check/NamespaceCheck.h"
#include "tools/kiv2check/ReportText.h"
#include "tools/kiv2check/WideText.h"

namespace {

using namespace qv::tools;

// The plug-in prepares them in this order.
const char* const kLibraries[] = {"kiv2_api32.dll", "kpapi32.dll"};

std::wstring OwnPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::wstring();
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void Print(const std::string& text, FILE* stream) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

nlohmann::json Reasons(const nlohmann::json& facts) {
    nlohmann::json reasons = nlohmann::json::array();
    for (const auto& library : facts["libraries"]) {
        if (!library["winner"].is_null()) continue;
        reasons.push_back(library["name"].get<std::string>() +
                          " is found in none of the places the plug-in looks (last code " + library["error"].dump() +
                          ")");
    }
    const nlohmann::json& log = facts["log"];
    if (!log["folderReady"].get<bool>() && !log["reparseLeft"].get<bool>()) {
        reasons.push_back("the log folder " + log["folder"].get<std::string>() + " cannot be created (code " +
                          log["folderError"].dump() + ")");
    } else if (log["folderReady"].get<bool>() && !log["writable"].get<bool>()) {
        reasons.push_back("the log folder " + log["folder"].get<std::string>() + " cannot be written (code " +
                          log["writeError"].dump() + ")");
    }
    return reasons;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const CheckArguments arguments = ParseCheckArguments(std::vector<std::wstring>(argv + 1, argv + argc));
    if (!arguments.valid) {
        Print("kiv2check: " + arguments.problem + "\n" + kCheckUsage, stderr);
        return 2;
    }
    const std::wstring own = OwnPath();
    std::wstring hostFolder = own.substr(0, own.rfind(L'\\'));
    std::wstring modulePath = own;
    if (!arguments.hostFolder.empty()) {
        hostFolder = FullFolderPath(arguments.hostFolder);
        if (!IsFolder(hostFolder)) {
            Print("kiv2check: no such folder: " + Narrow(arguments.hostFolder) + "\n" + kCheckUsage, stderr);
            return 2;
        }
        // As if the host's executable lay there: only its folders count.
        modulePath = hostFolder + own.substr(own.rfind(L'\\'));
    }

    nlohmann::json facts = {{"hostFolder", Narrow(hostFolder)}};
    std::wstring preparationName;
    facts["namespace"] = CheckNamespace(modulePath, preparationName);
    facts["libraries"] = nlohmann::json::array();
    for (const char* library : kLibraries)
        facts["libraries"].push_back(CheckLibrary(library, preparationName, hostFolder));
    facts["log"] = CheckLog();
    facts["reasons"] = Reasons(facts);
    facts["ok"] = facts["reasons"].empty();

    Print(arguments.json ? facts.dump(2) + "\n" : ReportText(facts), stdout);
    return facts["reasons"].empty() ? 0 : 1;
}
