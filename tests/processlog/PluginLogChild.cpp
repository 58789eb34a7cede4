// A program that takes the plug-in DLL through the steps of a host's life and then ends, for the
// tests of what the plug-in's log holds when a process is over.
//
//   plugin_log_child [--gate <ready> <go> <report>] <machine key> <user key> <log file> <step>...
//     With the gate, the program meets a test that started it through Wine's loader first (see
//     tests/support/LoaderChild.h) and writes its output to <report>.
//     HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER become HKEY_CURRENT_USER\<machine key> and
//     HKEY_CURRENT_USER\<user key> for the whole process, so that the log's roots and level are the
//     test's own. Then the steps, in order:
//       load          LoadLibraryW of kiv2_dns32.dll beside this program
//       create        the export: a plug-in object, which opens the process's log
//       destroy       the table's destroy of the newest object not destroyed yet
//       free          FreeLibrary of one load
//       count         prints "auto-closed <n>": the auto-closed markers in <log file> now
//       mapped        prints "mapped <0|1>": whether the DLL is mapped now
//       mutexes       prints "mutex global <0|1> local <0|1>": whether the write mutex of <log file>
//                     exists now under its global and its session-local name
//       stall         another thread creates an object, whose first write to the log never returns:
//                     the process ends while that thread holds the logger's lock and the log's mutex
//       integrity     prints "integrity <hex>": the level of this process's own token
//       fail=<dll>!<function>  the DLL's calls of that import fail from now on (ImportFaults)
//       persona=<kind>         the DLL's token calls answer as a token of that kind would
//                              (TokenPersona: local-system, unelevated-administrator, low, ...)
//     and returns from main, which ends the process the ordinary way.
//   Exit code 0 after the last step; 2 bad arguments; 3 the hive cannot be replaced; 4 a step failed
//   (with a line that says which); 5 the gate cannot be met.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "logging/tests/LogTestSupport.h"
#include "platform/HosterPlugin.h"
#include "tests/support/BinFolders.h"
#include "tests/support/ImportFaults.h"
#include "tests/support/LoaderChild.h"
#include "tests/support/PrivateHive.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TokenPersona.h"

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
        if (step == L"mutexes") return Mutexes();
        if (step == L"integrity") return Integrity();
        if (step == L"stall") return Stall();
        if (step.rfind(L"fail=", 0) == 0) return Fail(step.substr(5));
        if (step.rfind(L"persona=", 0) == 0) return Persona(step.substr(8));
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

    bool Mutexes() const {
        const std::wstring base = logFile.substr(0, logFile.size() - 4);  // without ".log"
        auto exists = [&](bool local) {
            return qv::base::UniqueHandle(
                       OpenMutexW(SYNCHRONIZE, FALSE, logging_tests::LogMutexName(local, base).c_str()))
                .IsValid();
        };
        std::printf("mutex global %d local %d\n", exists(false) ? 1 : 0, exists(true) ? 1 : 0);
        return true;
    }

    // Another thread creates an object; its version line's write never returns, so that it holds
    // the logger's lock and the file's mutex when the process ends.
    bool Stall() {
        testing_support::ImportFaults* dll = Faults();
        if (dll == nullptr || create == nullptr) return false;
        stalled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        stallingCreate = create;
        if (stalled == nullptr || dll->Replace("KERNEL32.dll", "WriteFile", &StallingWrite) == nullptr) return false;
        qv::base::UniqueHandle thread(CreateThread(nullptr, 0, &StallingCreate, nullptr, 0, nullptr));
        if (!thread || WaitForSingleObject(stalled, 30000) != WAIT_OBJECT_0) {
            std::printf("the write did not stall\n");
            return false;
        }
        return true;
    }

    static BOOL WINAPI StallingWrite(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) {
        SetEvent(stalled);
        Sleep(INFINITE);
        return FALSE;
    }

    static DWORD WINAPI StallingCreate(void*) {
        HosterPluginContext table{};
        stallingCreate(&table, sizeof table);
        return 0;
    }

    static HosterCreateContextEntry stallingCreate;
    static HANDLE stalled;

    bool Integrity() const {
        qv::base::UniqueHandle token;
        BYTE buffer[256];
        DWORD size = 0;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()) ||
            !GetTokenInformation(token.Get(), TokenIntegrityLevel, buffer, sizeof buffer, &size)) {
            std::printf("no integrity level: %lu\n", GetLastError());
            return false;
        }
        PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
        std::printf("integrity %lx\n", *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u));
        return true;
    }

    // The import faults of the DLL loaded last, made on first use.
    testing_support::ImportFaults* Faults() {
        if (!faults && !loaded.empty()) faults.reset(new testing_support::ImportFaults(loaded.back()));
        if (!faults || !faults->Ready()) {
            std::printf("no import faults on the DLL\n");
            return nullptr;
        }
        return faults.get();
    }

    bool Fail(const std::wstring& import) {
        const std::size_t bang = import.find(L'!');
        testing_support::ImportFaults* dll = Faults();
        if (dll == nullptr || bang == std::wstring::npos) return false;
        const std::string library(import.begin(), import.begin() + bang);
        const std::string function(import.begin() + bang + 1, import.end());
        if (!dll->Fail(library.c_str(), function.c_str(), testing_support::ImportFaults::Plan::From(1))) {
            std::printf("cannot fail %ls\n", import.c_str());
            return false;
        }
        return true;
    }

    bool Persona(const std::wstring& name) {
        const testing_support::TokenPersona::Kind* kind =
            testing_support::TokenPersona::Named(std::string(name.begin(), name.end()));
        testing_support::ImportFaults* dll = Faults();
        if (dll == nullptr || kind == nullptr || persona) {
            std::printf("cannot take the persona %ls\n", name.c_str());
            return false;
        }
        persona.reset(new testing_support::TokenPersona(*dll, *kind));
        if (!persona->Ready()) std::printf("the persona %ls is not ready\n", name.c_str());
        return persona->Ready();
    }

    std::wstring logFile;
    std::vector<HMODULE> loaded;
    std::unique_ptr<testing_support::ImportFaults> faults;
    std::unique_ptr<testing_support::TokenPersona> persona;
    HosterCreateContextEntry create = nullptr;
    std::vector<HosterPluginContext> objects;
};

HosterCreateContextEntry Steps::stallingCreate = nullptr;
HANDLE Steps::stalled = nullptr;

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int first = 1;
    if (!testing_support::LoaderChild::MeetGate(argc, argv, first)) return 5;
    // Each line is out before the next step, even if the end of the process goes wrong, and
    // exactly as printed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc - first < 4) {
        std::printf("usage: plugin_log_child [--gate <ready> <go> <report>] <machine key> <user key> <log file> "
                    "<step>...\n");
        return 2;
    }
    if (!testing_support::PrivateHive::Adopt(HKEY_LOCAL_MACHINE, argv[first]) ||
        !testing_support::PrivateHive::Adopt(HKEY_CURRENT_USER, argv[first + 1])) {
        std::printf("cannot replace the hives with HKEY_CURRENT_USER\\%ls and \\%ls\n", argv[first], argv[first + 1]);
        return 3;
    }
    Steps steps(argv[first + 2]);
    for (int index = first + 3; index < argc; ++index) {
        if (!steps.Run(argv[index])) return 4;
    }
    return 0;
}
