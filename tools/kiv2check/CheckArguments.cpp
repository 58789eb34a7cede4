#include "tools/kiv2check/CheckArguments.h"

#include "tools/kiv2check/WideText.h"

namespace qv::tools {

const char kCheckUsage[] =
    "usage: kiv2check.exe [--host-folder DIR] [--json]\n"
    "  Explains where the plug-in would load kiv2_api32.dll and kpapi32.dll from and where and how\n"
    "  it logs, for a host in DIR (default: the folder of kiv2check.exe).\n"
    "  --json  the same facts as one JSON object\n"
    "  exit 0: both libraries resolve and the log folder can be created or written;\n"
    "  exit 1: otherwise, the last line says the first reason; exit 2: bad arguments.\n";

CheckArguments ParseCheckArguments(const std::vector<std::wstring>& arguments) {
    CheckArguments parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (argument == L"--json" && !parsed.json) {
            parsed.json = true;
        } else if (argument == L"--host-folder" && parsed.hostFolder.empty()) {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                parsed.problem = "--host-folder needs a folder";
                return parsed;
            }
            parsed.hostFolder = arguments[++i];
        } else {
            parsed.problem = "unexpected argument: " + Narrow(argument);
            return parsed;
        }
    }
    parsed.valid = true;
    return parsed;
}

}  // namespace qv::tools
