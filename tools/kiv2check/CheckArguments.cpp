/*
 * Turns the words of the command line into a CheckArguments and holds the usage text. One pass
 * from left to right sets the switches and takes the following word for the options that need a
 * value. The first word that does not fit ends the pass with its reason in problem and valid still
 * false. Fields set before that point keep their values, so a caller has to look at valid first.
 */
#include "tools/kiv2check/CheckArguments.h"

#include "tools/kiv2check/WideText.h"

namespace qv::tools {

const char kCheckUsage[] =
    "usage: kiv2check.exe [--host-folder DIR] [--plugin FILE] [--json] [--load] [--write-test]\n"
    "  Explains where the plug-in would load kiv2_api32.dll and kpapi32.dll from, whether each\n"
    "  exports every function the plug-in imports from it, and where and how it logs, for a host in\n"
    "  DIR (default: the folder of kiv2check.exe). It changes nothing: libraries are examined from\n"
    "  their files, not loaded, and the log folder's access is read from its security descriptor.\n"
    "  --plugin FILE the plug-in whose imports count (default: kiv2_dns32.dll beside the host, else\n"
    "                beside kiv2check.exe)\n"
    "  --json        the same facts as one JSON object\n"
    "  --load        load each library as the plug-in does (its start-up code runs)\n"
    "  --write-test  create the log folder where missing, as the plug-in does, and write a test file\n"
    "  exit 0: both libraries resolve and export what the plug-in imports, and the log folder can be\n"
    "  created and written; exit 1: otherwise, the last line says the first reason; exit 2: bad\n"
    "  arguments.\n";

// The program's own name must not be among the words: it would be refused as an unexpected
// argument. The defaults for the two paths are not filled in here; they stay empty.
CheckArguments ParseCheckArguments(const std::vector<std::wstring>& arguments) {
    CheckArguments parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        // A repeated switch fails this condition and falls through to the last branch, so "--json
        // --json" is refused as "unexpected argument: --json".
        if (argument == L"--json" && !parsed.json) {
            parsed.json = true;
        } else if (argument == L"--load" && !parsed.load) {
            parsed.load = true;
        } else if (argument == L"--write-test" && !parsed.writeTest) {
            parsed.writeTest = true;
        } else if (argument == L"--host-folder" && parsed.hostFolder.empty()) {
            // An empty value is refused because an empty hostFolder already means "not given",
            // both to the duplicate check above and to whoever picks the default.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                parsed.problem = "--host-folder needs a folder";
                return parsed;
            }
            // Stepping i here keeps the loop from reading the value as an option: with the option
            // at index 0, its value is taken from 1 and the loop goes on at 2.
            parsed.hostFolder = arguments[++i];
        } else if (argument == L"--plugin" && parsed.plugin.empty()) {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                parsed.problem = "--plugin needs a file";
                return parsed;
            }
            parsed.plugin = arguments[++i];
        } else {
            parsed.problem = "unexpected argument: " + Narrow(argument);
            return parsed;
        }
    }
    parsed.valid = true;
    return parsed;
}

}  // namespace qv::tools
