// A program that takes the plug-in DLL through the steps of a host's life and then ends, for the
// tests of what the plug-in's log holds when a process is over.
//
//   plugin_log_child [--gate <ready> <go> <report>] <machine key> <log file> <step>...
//     With the gate, the program meets a test that started it through Wine's loader first (see
//     tests/support/LoaderChild.h) and writes its output to <report>.
//     HKEY_LOCAL_MACHINE becomes HKEY_CURRENT_USER\<machine key> for the whole process, so that the
//     log's root and level are the test's own. Then the steps, in order:
//       load     LoadLibraryW of kiv2_dns32.dll beside this program
//       create   the export: a plug-in object, which opens the process's log
//       destroy  the table's destroy of the newest object not destroyed yet
//       free     FreeLibrary of one load
//       count    prints "auto-closed <n>": the auto-closed markers in <log file> now
//       mapped   prints "mapped <0|1>": whether the DLL is mapped now
//     and returns from main, which ends the process the ordinary way.
//   Exit code 0 after the last step; 2 bad arguments; 3 the hive cannot be replaced; 4 a step failed
//   (with a line that says which); 5 the gate cannot be met.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "logging/tests/LogTestSupport.h"
#include "platform/HosterPlugin.h"
#include "tests/support/BinFolders.h"
#include "tests/support/LoaderChild.h"
#include "tests/support/TestFiles.h"

namespace {

constexpr char kAutoClosed[] = "***  LOG AUTO-CLOSED ***";

class Steps {
public:
    explicit Steps(std::wstring logFile) : logFile(std::move(logFile)) {}

    // False, with a line saying why, when the step cannot be done.
    bool Run(const std::wstring& step) {
        if (step == L"load") return Load();
        if (step == L"create") return Create();
        if (step == L"destroy") return Destroy();
        if (step == L"free") return Free();
        if (step == L"count") return Count();
        if (step == L"mapped") return Mapped();
        std::printf("unknown step %ls\n", step.c_str());
        return false;
    }

private:
    std::wstring DllPath() const { return testing_support::BinDirectory() + L"\\kiv2_dns32.dll"; }

    bool Load() {
        HMODULE module = LoadLibraryW(DllPath().c_str());
        if (module == nullptr) {
            std::printf("load failed: %lu\n", GetLastError());
            return false;
        }
        loaded.push_back(module);
        create = reinterpret_cast<HosterCreateContextEntry>(
            reinterpret_cast<void*>(GetProcAddress(module, kHosterCreateContextExport)));
        if (create == nullptr) std::printf("no export: %lu\n", GetLastError());
        return create != nullptr;
    }

    bool Create() {
        if (create == nullptr) {
            std::printf("create before load\n");
            return false;
        }
        HosterPluginContext table{};
        if (create(&table, sizeof table) != &table || table.object == nullptr) {
            std::printf("create gave no object\n");
            return false;
        }
        objects.push_back(table);
        return true;
    }

    bool Destroy() {
        if (objects.empty()) {
            std::printf("destroy without an object\n");
            return false;
        }
        objects.back().destroy(objects.back().object);
        objects.pop_back();
        return true;
    }

    bool Free() {
        if (loaded.empty()) {
            std::printf("free without a load\n");
            return false;
        }
        const BOOL freed = FreeLibrary(loaded.back());
        loaded.pop_back();
        if (!freed) std::printf("FreeLibrary failed: %lu\n", GetLastError());
        return freed != FALSE;
    }

    bool Count() const {
        const std::string text = testing_support::ReadWholeFile(logFile);
        int count = 0;
        for (std::size_t at = text.find(kAutoClosed); at != std::string::npos; at = text.find(kAutoClosed, at + 1)) {
            ++count;
        }
        std::printf("auto-closed %d\n", count);
        return true;
    }

    bool Mapped() const {
        std::printf("mapped %d\n", GetModuleHandleW(DllPath().c_str()) != nullptr ? 1 : 0);
        return true;
    }

    std::wstring logFile;
    std::vector<HMODULE> loaded;
    HosterCreateContextEntry create = nullptr;
    std::vector<HosterPluginContext> objects;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int first = 1;
    if (!testing_support::LoaderChild::MeetGate(argc, argv, first)) return 5;
    // Each line is out before the next step, even if the end of the process goes wrong, and
    // exactly as printed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc - first < 3) {
        std::printf("usage: plugin_log_child [--gate <ready> <go> <report>] <machine key> <log file> <step>...\n");
        return 2;
    }
    if (!logging_tests::OverrideMachineHive(argv[first])) {
        std::printf("cannot replace HKEY_LOCAL_MACHINE with HKEY_CURRENT_USER\\%ls\n", argv[first]);
        return 3;
    }
    Steps steps(argv[first + 1]);
    for (int index = first + 2; index < argc; ++index) {
        if (!steps.Run(argv[index])) return 4;
    }
    return 0;
}
