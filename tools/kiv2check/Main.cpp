// kiv2check.exe: explains an installation the way the plug-in itself sees it (see README,
// "Checking an installation"), changing nothing unless told to. Exit 0: both libraries resolve and
// export what the plug-in imports, and the log folder can be created and written; 1: otherwise,
// the last line says the first reason; 2: bad arguments.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/ModuleFilePath.h"
#include "tools/kiv2check/CheckArguments.h"
#include "tools/kiv2check/CheckReasons.h"
#include "tools/kiv2check/LibraryCheck.h"
#include "tools/kiv2check/LogCheck.h"
#include "tools/kiv2check/NamespaceCheck.h"
#include "tools/kiv2check/PluginImports.h"
#include "tools/kiv2check/ReportText.h"
#include "tools/kiv2check/WideText.h"

namespace {

using namespace qv::tools;

// The plug-in prepares them in this order.
const char* const kLibraries[] = {"kiv2_api32.dll", "kpapi32.dll"};

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void Print(const std::string& text, FILE* stream) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

int Run(const CheckArguments& arguments) {
    const std::wstring own = qv::base::ModuleFilePath(nullptr);
    if (own.empty()) {
        Print("kiv2check: the check's own file name cannot be had (code " + std::to_string(GetLastError()) + ")\n",
              stderr);
        return 1;
    }
    const std::wstring toolFolder = own.substr(0, own.rfind(L'\\'));
    const std::wstring ownName = own.substr(own.rfind(L'\\') + 1);
    std::wstring hostFolder = toolFolder;
    if (!arguments.hostFolder.empty()) {
        hostFolder = FullFolderPath(arguments.hostFolder);
        if (!IsFolder(hostFolder)) {
            Print("kiv2check: no such folder: " + Narrow(arguments.hostFolder) + "\n" + kCheckUsage, stderr);
            return 2;
        }
    }
    // As if the host's executable lay there: only its folders count.
    const std::wstring modulePath = JoinPath(hostFolder, ownName);
    const std::wstring pluginFile = arguments.plugin.empty() ? std::wstring() : FullFolderPath(arguments.plugin);
    if (!arguments.plugin.empty() && !FileExists(pluginFile)) {
        Print("kiv2check: no such file: " + Narrow(arguments.plugin) + "\n" + kCheckUsage, stderr);
        return 2;
    }

    nlohmann::json facts = {{"hostFolder", Narrow(hostFolder)},
                            {"ran",
                             {{"readOnly", !arguments.load && !arguments.writeTest},
                              {"load", arguments.load},
                              {"writeTest", arguments.writeTest}}}};
    std::wstring preparationName;
    facts["namespace"] = CheckNamespace(modulePath, preparationName);
    const PluginImports plugin = pluginFile.empty() ? PluginImports(hostFolder, toolFolder) : PluginImports(pluginFile);
    facts["plugin"] = plugin.Facts();
    facts["libraries"] = nlohmann::json::array();
    for (const char* library : kLibraries)
        facts["libraries"].push_back(
            CheckLibrary(library, preparationName, hostFolder, arguments.load, plugin.From(library)));
    facts["log"] = CheckLog(arguments.writeTest);
    facts["reasons"] = CheckReasons(facts);
    facts["ok"] = facts["reasons"].empty();

    // Names read from files may be no UTF-8: shown with replacement characters.
    Print(arguments.json ? facts.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"
                         : ReportText(facts),
          stdout);
    return facts["reasons"].empty() ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const CheckArguments arguments = ParseCheckArguments(std::vector<std::wstring>(argv + 1, argv + argc));
    if (!arguments.valid) {
        Print("kiv2check: " + arguments.problem + "\n" + kCheckUsage, stderr);
        return 2;
    }
    try {
        return Run(arguments);
    } catch (const std::exception& e) {
        Print(std::string("kiv2check: the check stopped: ") + e.what() + "\n", stderr);
        return 1;
    }
}
