// kiv2check.exe run on installations made for each case: below Program Files with or without a
// namespace file, the libraries configured where the case says (some that the plug-in could not
// use), decoys where only the default search order looks, the log folder present, missing or
// read-only. The tool runs as a child process, as an operator runs it; a run without --load or
// --write-test must leave every file and registry value it could touch as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <sddl.h>

#include "base/SystemDirectory.h"
#include "base/Text.h"
#include "base/UniqueAny.h"
#include "delayload/tests/SyntheticLibraryImage.h"
#include "tests/support/BinFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PlacedFile.h"
#include "tests/support/ScratchValues.h"
#include "tests/support/SetRegistryValue.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/RegistryValueText.h"
#include "tests/support/TestFiles.h"
#include "tools/kiv2check/tests/MachineListing.h"

namespace {

using testing_support::BinDirectory;
using testing_support::StandinDirectory;
using testing_support::TemporaryFolder;

// A text report that ends with kExitProblem has a last line starting with "FAILED: "; kExitUsage
// goes with the usage text and no report.
constexpr int kExitOk = 0;
constexpr int kExitProblem = 1;
constexpr int kExitUsage = 2;
constexpr DWORD kToolTimeoutMs = 60000;

const wchar_t kNamespaceKeys[] = L"SOFTWARE\\Quorvex\\NS";
// Ends with a backslash, so a product number can be appended directly: "1400" gives the key that
// holds the library values of that product.
const wchar_t kProductKeys[] = L"SOFTWARE\\Quorvex\\ZRB\\Delay loading\\";
// The same path is used below HKLM and below HKCU.
const wchar_t kLoggingKey[] = L"SOFTWARE\\Quorvex\\ZRB\\Logging";

// The lambda takes an unsigned char because tolower is undefined for negative values other than
// EOF, and a UTF-8 byte above 0x7F is negative where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct ToolRun {
    // None of the exit codes above, so a run that was never filled in cannot pass for one of them.
    int exitCode = -1;
    std::string output;  // standard output and error
    // Drops the line ends at the end of the output, then takes what follows the last newline left:
    // "a\r\nFAILED: x\r\n" gives "FAILED: x". Output of a single line is returned whole, and empty
    // output gives an empty string.
    std::string LastLine() const {
        std::string text = output;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const std::size_t start = text.find_last_of('\n');
        std::string line = start == std::string::npos ? text : text.substr(start + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
};

// Runs kiv2check.exe with `arguments` in `currentFolder`, its output read through a pipe.
ToolRun RunTool(const std::wstring& arguments, const std::wstring& currentFolder) {
    // The program's path is quoted here because the folder may hold spaces. `arguments` is
    // appended as it stands, so callers quote their own paths.
    const testing_support::ChildResult child = testing_support::RunCapturing(
        L"\"" + BinDirectory() + L"\\kiv2check.exe\" " + arguments, kToolTimeoutMs, nullptr, currentFolder);
    ToolRun run;
    run.exitCode = child.exitCode;
    run.output = child.output;
    return run;
}

using testing_support::PlacedFile;

// One registry value of HKLM (this process's view, the tool's too) or HKCU changed for a test and
// put back as it was at the end.
class SavedValue {
public:
    // The root is fixed here for the object's whole life, so a value needed in both hives takes
    // two objects, as machineRoot and userRoot do in the fixture.
    SavedValue(std::wstring key, std::wstring name, HKEY root = HKEY_LOCAL_MACHINE)
        : key(std::move(key)), name(std::move(name)), values(root) {}

    bool SetText(const std::wstring& text) { return values.SetString(key, name, text); }
    bool SetDword(DWORD value) { return values.SetDword(key, name, value); }
    void Remove() { values.Remove(key, name); }

private:
    std::wstring key;
    std::wstring name;
    testing_support::ScratchValues values;
};

// Asks the registry instead of assuming C:\Program Files, so the test installations follow a
// machine that keeps the folder elsewhere.
std::wstring ProgramFilesDirectory() {
    return testing_support::RegistryValueText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                              L"ProgramFilesDir");
}

// Writes the byte order mark FF FE and then each unit with its low byte first: "a.b" becomes FF FE
// 61 00 2E 00 62 00, eight bytes. The NoMark case writes its namespace without this function to
// get a file that lacks the mark.
std::string Utf16File(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// An installation below Program Files: <top>\Product\bin holds the host, <top>\Product the
// namespace file; removed with its namespace key at the end.
class Installation {
public:
    // Process id and serial together make the names unique: process 1234 with serial 3 gives
    // namespace chk1234x3 and folder QvCheck1234x3. The namespace holds no backslash, slash or
    // dot, since the tool rejects a namespace with one of these.
    explicit Installation(int serial) {
        const std::wstring unique = std::to_wstring(GetCurrentProcessId()) + L"x" + std::to_wstring(serial);
        nameSpace = L"chk" + unique;
        top = ProgramFilesDirectory() + L"\\QvCheck" + unique;
        product = top + L"\\Product";
        host = product + L"\\bin";
        // Process ids are reused, so a run that was cut short may have left a folder of this very
        // name; its files would change what the case finds.
        testing_support::RemoveTree(top);
        // CreateDirectoryW makes just the last component of a path, so the three levels have to be
        // made from the top down.
        CreateDirectoryW(top.c_str(), nullptr);
        CreateDirectoryW(product.c_str(), nullptr);
        CreateDirectoryW(host.c_str(), nullptr);
    }
    ~Installation() {
        testing_support::RemoveTree(top);
        HKEY keys = nullptr;
        // The parent key is opened so that RegDeleteTreeW can remove lm_<namespace> with
        // everything below it, while the namespaces of others beside it stay. If the parent does
        // not open, there is nothing to delete through it.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNamespaceKeys, 0, KEY_ALL_ACCESS, &keys) == ERROR_SUCCESS) {
            RegDeleteTreeW(keys, (L"lm_" + nameSpace).c_str());
            RegCloseKey(keys);
        }
    }
    // A copy would remove the same folder and key when it is destroyed, while the first object
    // still needs them.
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Has to name the same key that kNamespaceStep expects in the report, where {prep} stands for
    // lm_<namespace>.
    std::wstring NamespaceKey() const {
        return std::wstring(kNamespaceKeys) + L"\\lm_" + nameSpace + L"\\ZRB\\DelayLoad";
    }
    // The library's file name is the name of the value and the path is its data, so one key can
    // configure both libraries. The key is that of this installation's namespace, which the tool
    // reads only if the namespace file leads it there.
    bool ConfigureInNamespaceKey(const wchar_t* library, const std::wstring& path) const {
        return testing_support::SetRegistryValue(HKEY_LOCAL_MACHINE, NamespaceKey(), library, path) == ERROR_SUCCESS;
    }

    // Each folder lies in the one before: top holds product, product holds host. The tool looks
    // for namespace.txt in the host folder first and then upwards, so a file in product is found
    // on the second try.
    std::wstring nameSpace, top, product, host;
};

// Present holds the namespace in UTF-16 with its mark, NoMark the same name in UTF-8 without one,
// and Forbidden a well-formed file whose text has a dot. Absent and Outside write no file; Outside
// also moves the host folder to the scratch folder. All but Present end at lm_default.
enum class NamespaceFile { Outside, Absent, Present, NoMark, Forbidden };
// Where kiv2_api32.dll is configured, and which file; kpapi32.dll always resolves.
enum class Library {
    NamespaceKey,
    Product1400,
    // With lm_default the product key 1400 is the one consulted. This case and the 1500 one put a
    // good library under another product and expect the tool to pass it by.
    Product100,
    Product1500,
    SystemOnly,
    RelativePath,
    MissingFile,
    LacksOneFunction,    // the namespace key names a core without _KIV2ConfigureDriver@12
    NotAnImage,          // the namespace key names a text file
    Pe32PlusThenSystem,  // the namespace key names a 64-bit library, the system directory has the core
    Executable,          // the namespace key names the stand-in host's executable
};
// Both are places of the system's default DLL search order. The file is put in the child's current
// folder, or in a folder set in front of PATH for the run.
enum class Decoy { None, CurrentFolder, OnPath };
// Where the plug-in logs: the prefix's own log tree, or below a RootPath of the case's own whose
// log folder is missing, whose root is missing, or whose log folder lets nobody add a file.
enum class LogFolder { Default, Missing, RootMissing, ReadOnly };

// One row of the table: how the machine is set up, how the tool is called, and what must come out.
// Rows are filled by position, so a new member belongs at the end with a default, where the
// existing rows can leave it out.
struct InstallationCase {
    const char* title;
    NamespaceFile namespaceFile;
    Library library;
    Decoy decoy;
    LogFolder logFolder;
    // In this order in the report; {names} are replaced per run. Compared without case.
    std::vector<std::string> lines;
    // Looked for in the whole report, without regard to order.
    std::vector<std::string> absent;  // never in the report
    int exitCode;
    // The test also goes by this being empty when it decides whether the machine must be unchanged
    // after the run.
    const wchar_t* options = L"";  // none: nothing may change, and no library's code may run
    bool libraryCodeRuns = false;  // a library that marks the environment's file is loaded
};

// Begins with "FAILED: " because it is the closing line of the report. As the last entry of a row
// it therefore also has to come after the steps listed before it.
const char kNotFound[] = "FAILED: kiv2_api32.dll is found in none of the places the plug-in looks";
const char kReadOnly[] = "ran: read only (no library loaded, nothing created or written)";
const char kAllImported[] = "examined: a PE32 i386 DLL with 4 named exports; exports all 4 functions the plug-in "
                            "imports from it";
// The beginning of a line; each case appends the state it expects, such as "present" or "cannot be
// created (code 3)".
const char kLogFolder[] = "folder: {logroot}\\Quorvex\\Log\\KIV: ";
// The beginning of a step's line, completed by each case with the outcome. {prep} becomes
// lm_<namespace> for a case with a valid namespace file and lm_default for the others, so one text
// serves both.
const char kNamespaceStep[] =
    "namespace key HKLM\\SOFTWARE\\Quorvex\\NS\\{prep}\\ZRB\\DelayLoad value kiv2_api32.dll (32-bit view): ";
// The step that lm_default takes after its namespace key. The first row lists this key as absent
// from the report, because a namespace of its own does not lead there.
const char kProduct1400Step[] =
    "product key HKLM\\SOFTWARE\\Quorvex\\ZRB\\Delay loading\\1400 value kiv2_api32.dll (32-bit view): ";

// The rows do not depend on each other: the test clears or renames what one leaves before the
// next. Within a row the expected lines are fragments in report order, each sought after the end
// of the one before. "would be loaded" and "(examined, not loaded)" belong to runs without
// options, while plain "loaded" belongs to --load.
const std::vector<InstallationCase>& Cases() {
    static const std::vector<InstallationCase> cases = {
        {"namespace file found, library in the namespace key",
         NamespaceFile::Present,
         Library::NamespaceKey,
         Decoy::None,
         LogFolder::Default,
         {kReadOnly, ": the host is below it", "top installation directory: {top}",
          "{host}\\namespace.txt: absent (code 2)", "{product}\\namespace.txt: found \"{ns}\"", "namespace: \"{ns}\"",
          "preparation name: lm_{ns}", "library kiv2_api32.dll", std::string(kNamespaceStep) + "would be loaded {lib}",
          "winner: {lib} (examined, not loaded)", kAllImported, "library kpapi32.dll", "result: ok"},
         {"product key HKLM\\SOFTWARE\\Quorvex\\ZRB\\Delay loading\\1400 value kiv2_api32.dll", "decoy"},
         kExitOk},
        {"namespace file found, library only in the system directory",
         NamespaceFile::Present,
         Library::SystemOnly,
         Decoy::None,
         LogFolder::Default,
         {"preparation name: lm_{ns}", std::string(kNamespaceStep) + "value absent (code 2)",
          "system directory: would be loaded {sys}", "winner: {sys} (examined, not loaded)", kAllImported,
          "result: ok"},
         {},
         kExitOk},
        {"a relative path is never loaded",
         NamespaceFile::Present,
         Library::RelativePath,
         Decoy::None,
         LogFolder::Default,
         {std::string(kNamespaceStep) + "not a full path, ignored .\\kiv2_api32.dll",
          "system directory: file missing {sys} (code 126)", "winner: none (code 126)", kNotFound},
         {},
         kExitProblem},
        {"a configured file that is missing",
         NamespaceFile::Present,
         Library::MissingFile,
         Decoy::None,
         LogFolder::Default,
         {std::string(kNamespaceStep) + "file missing {missing} (code 126)", "system directory: file missing",
          kNotFound},
         {},
         kExitProblem},
        {"no namespace file: lm_default and its product key",
         NamespaceFile::Absent,
         Library::Product1400,
         Decoy::None,
         LogFolder::Default,
         {"{host}\\namespace.txt: absent", "{product}\\namespace.txt: absent", "{top}\\namespace.txt: absent",
          "namespace: none, no namespace.txt", "preparation name: lm_default",
          std::string(kNamespaceStep) + "key absent", std::string(kProduct1400Step) + "would be loaded {lib}",
          "winner: {lib}", "result: ok"},
         {"system directory: would be loaded"},
         kExitOk},
        {"a namespace file without the mark; product 100 is not a key of lm_default",
         NamespaceFile::NoMark,
         Library::Product100,
         Decoy::None,
         LogFolder::Default,
         {"{product}\\namespace.txt: rejected content", "namespace: none, a namespace.txt holds no namespace",
          "preparation name: lm_default", std::string(kProduct1400Step) + "value absent (code 2)",
          "system directory: file missing", kNotFound},
         {"Delay loading\\100 "},
         kExitProblem},
        {"a namespace naming a path is rejected; product 1500 is not a key of lm_default",
         NamespaceFile::Forbidden,
         Library::Product1500,
         Decoy::None,
         LogFolder::Default,
         {"{product}\\namespace.txt: found \"a.b\"", "rejected \"a.b\"",
          "namespace: none, the namespace found holds a backslash, slash or dot", "preparation name: lm_default",
          std::string(kProduct1400Step) + "value absent", kNotFound},
         {"Delay loading\\1500"},
         kExitProblem},
        {"outside Program Files",
         NamespaceFile::Outside,
         Library::Product1400,
         Decoy::None,
         LogFolder::Default,
         {": not below it", "namespace: none, the host folder is not under a Program Files directory",
          "preparation name: lm_default", std::string(kProduct1400Step) + "would be loaded {lib}", "result: ok"},
         {"the host is below it", "namespace.txt"},
         kExitOk},
        {"a decoy in the current folder is never loaded",
         NamespaceFile::Present,
         Library::NamespaceKey,
         Decoy::CurrentFolder,
         LogFolder::Default,
         {"library kiv2_api32.dll", std::string(kNamespaceStep) + "would be loaded {lib}", "winner: {lib}",
          "decoy, in the current folder: {cwd}\\kiv2_api32.dll (the plug-in never loads it)", "library kpapi32.dll",
          "result: ok"},
         {},
         kExitOk},
        {"a decoy on PATH is never loaded",
         NamespaceFile::Present,
         Library::SystemOnly,
         Decoy::OnPath,
         LogFolder::Default,
         {"system directory: would be loaded {sys}", "winner: {sys}",
          "decoy, on PATH: {pathfolder}\\kiv2_api32.dll (the plug-in never loads it)", "result: ok"},
         {},
         kExitOk},
        {"a library without one function the plug-in imports is named with the function",
         NamespaceFile::Present,
         Library::LacksOneFunction,
         Decoy::None,
         LogFolder::Default,
         {kReadOnly, "imports from kiv2_api32.dll: ", std::string(kNamespaceStep) + "would be loaded {lacking}",
          "winner: {lacking} (examined, not loaded)",
          "examined: a PE32 i386 DLL with 3 named exports; lacks 1 of the 4 functions the plug-in imports from it: "
          "_KIV2ConfigureDriver@12",
          "library kpapi32.dll",
          "FAILED: kiv2_api32.dll ({lacking}) lacks _KIV2ConfigureDriver@12, which the plug-in "
          "imports from it"},
         {"system directory"},
         kExitProblem},
        {"the same library loaded: its start-up code runs, and the load error codes are the loader's",
         NamespaceFile::Present,
         Library::LacksOneFunction,
         Decoy::None,
         LogFolder::Default,
         {"ran: --load (each library found was loaded as the plug-in loads it)",
          std::string(kNamespaceStep) + "loaded {lacking}", "winner: {lacking}\n",
          "lacks 1 of the 4 functions the plug-in imports from it: _KIV2ConfigureDriver@12",
          "FAILED: kiv2_api32.dll ({lacking}) lacks _KIV2ConfigureDriver@12"},
         {"(examined, not loaded)", "read only"},
         kExitProblem,
         L"--load",
         true},
        {"a file that is no PE image is passed over, as the loader would",
         NamespaceFile::Present,
         Library::NotAnImage,
         Decoy::None,
         LogFolder::Default,
         {std::string(kNamespaceStep) + "not a PE32 i386 image (not a PE image (no MZ header)) {text} (code 193)",
          "system directory: file missing {sys} (code 126)", "winner: none (code 126)", kNotFound},
         {},
         kExitProblem},
        {"a file that is no PE image, loaded: the loader's own code",
         NamespaceFile::Present,
         Library::NotAnImage,
         Decoy::None,
         LogFolder::Default,
         {std::string(kNamespaceStep) + "load failed {text} (code 193)", "winner: none (code 126)", kNotFound},
         {},
         kExitProblem,
         L"--load"},
        {"a 64-bit library is passed over for the system directory's",
         NamespaceFile::Present,
         Library::Pe32PlusThenSystem,
         Decoy::None,
         LogFolder::Default,
         {std::string(kNamespaceStep) + "not a PE32 i386 image (a PE32+ image, for 64-bit processes) {pe64} (code 193)",
          "system directory: would be loaded {sys}", "winner: {sys} (examined, not loaded)", kAllImported,
          "result: ok"},
         {},
         kExitOk},
        {"an executable is taken, as the loader takes one, and is no DLL",
         NamespaceFile::Present,
         Library::Executable,
         Decoy::None,
         LogFolder::Default,
         {std::string(kNamespaceStep) + "would be loaded {exe}",
          "examined: a PE32 i386 image but no DLL with 0 named exports; lacks 4 of the 4 functions",
          "problem: kiv2_api32.dll ({exe}) is no DLL", "problem: kiv2_api32.dll ({exe}) lacks ",
          "FAILED: kiv2_api32.dll ({exe}) is no DLL"},
         {},
         kExitProblem},
        {"a missing log folder is foreseen, level by level with its ACL, and nothing is created",
         NamespaceFile::Absent,
         Library::Product1400,
         Decoy::None,
         LogFolder::Missing,
         {"root: {logroot} (from RootPath value)", std::string(kLogFolder) + "would be created\n",
          "would create {logroot}\\Quorvex with D:", "would create {logroot}\\Quorvex\\Log with D:",
          "would create {logroot}\\Quorvex\\Log\\KIV with D:", "log file: {logroot}\\Quorvex\\Log\\KIV\\dns.log",
          "current file: none yet", "folder writable: yes (from its security descriptor)", "result: ok"},
         {"created {logroot}"},
         kExitOk},
        {"a missing log folder, made with --write-test",
         NamespaceFile::Absent,
         Library::Product1400,
         Decoy::None,
         LogFolder::Missing,
         {"ran: --write-test (the log folder made where missing, a test file written)",
          std::string(kLogFolder) + "created\n", "created {logroot}\\Quorvex\n", "created {logroot}\\Quorvex\\Log\n",
          "created {logroot}\\Quorvex\\Log\\KIV\n", "folder writable: yes (a test file written there)", "result: ok"},
         {"would create"},
         kExitOk,
         L"--write-test"},
        {"a log root that does not exist: the folder cannot be created, as the plug-in's creation fails",
         NamespaceFile::Absent,
         Library::Product1400,
         Decoy::None,
         LogFolder::RootMissing,
         {std::string(kLogFolder) + "cannot be created (code 3)",
          "FAILED: the log folder {logroot}\\Quorvex\\Log\\KIV cannot be created (code 3)"},
         {"would create", "log file:"},
         kExitProblem},
        {"a read-only log folder cannot be written",
         NamespaceFile::Absent,
         Library::Product1400,
         Decoy::None,
         LogFolder::ReadOnly,
         {std::string(kLogFolder) + "present", "folder writable: no: this process may not add a file to the folder",
          "FAILED: the log folder {logroot}\\Quorvex\\Log\\KIV cannot be written: this process may not add a file"},
         {},
         kExitProblem},
    };
    return cases;
}

// Replaces each {name} by its value in UTF-8, wherever it stands: "winner: {sys}" becomes "winner:
// " and the path in the system directory. The search goes on from where the value was put in, so
// no value may contain its own mark. A mark missing from `names` stays in the text, and the
// expected line is then not found.
std::string Expand(std::string text, const std::map<std::string, std::wstring>& names) {
    for (const auto& name : names) {
        const std::string mark = "{" + name.first + "}";
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
            text.replace(at, mark.size(), qv::base::Utf16ToUtf8(name.second));
        }
    }
    return text;
}

// The tool's and this test's own changes to the machine configuration: the product keys'
// kiv2_api32.dll values (the prefix's stand-in registration holds one), the log root of either
// hive and the system directory.
class Kiv2Check : public testing::Test {
protected:
    // The fixture is built anew for each test and destroyed after it, so these values are put back
    // even when an ASSERT leaves the test early. They have to be members for that, as the test
    // body changes them again and again.
    SavedValue product100{std::wstring(kProductKeys) + L"100", L"kiv2_api32.dll"};
    SavedValue product1400{std::wstring(kProductKeys) + L"1400", L"kiv2_api32.dll"};
    SavedValue product1500{std::wstring(kProductKeys) + L"1500", L"kiv2_api32.dll"};
    SavedValue machineRoot{kLoggingKey, L"RootPath"};
    // Which hive gives the log root depends on whether the check runs elevated, so the test sets
    // the same root in both.
    SavedValue userRoot{kLoggingKey, L"RootPath", HKEY_CURRENT_USER};
    TemporaryFolder scratch{L"kiv2check"};
};

// A folder that everyone may read and no one may change, for the length of a scope; given full
// access again at the end, so that it can be removed.
class ReadOnlyFolder {
public:
    // The DACL is protected (P), so nothing is inherited from the parent, and its one entry gives
    // Everyone (WD) generic read and execute. No entry grants adding a file, so an access check
    // refuses it to administrators as well. The owner may still change the DACL, which the
    // destructor needs.
    explicit ReadOnlyFolder(std::wstring path) : path(std::move(path)) { made = SetDacl(L"D:P(A;OICI;GRGX;;;WD)"); }
    ~ReadOnlyFolder() { SetDacl(L"D:P(A;OICI;FA;;;WD)"); }
    // A copy's destructor would give full access back while the first object still has to keep the
    // folder closed.
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    // Has to be checked before the run: if the DACL was not set, the folder is an ordinary one
    // that can be written, and the case would test nothing.
    bool Made() const { return made; }

private:
    // Turns the SDDL text into a descriptor, which the system allocates with LocalAlloc and
    // `owner` frees after use.
    bool SetDacl(const wchar_t* sddl) const {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
            return false;
        const qv::base::UniqueLocalMemory owner(descriptor);
        // DACL_SECURITY_INFORMATION limits the change to the DACL; the folder's owner and group
        // stay as they were.
        return SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor) != FALSE;
    }

    std::wstring path;
    bool made = false;
};

// The returned length counts the terminator, so exactly MAX_PATH still fits and anything above it
// means the text was cut. That case and a failure both give an empty string instead of half a
// path.
std::wstring Expanded(const wchar_t* text) {
    wchar_t expanded[MAX_PATH] = {};
    const DWORD length = ExpandEnvironmentStringsW(text, expanded, MAX_PATH);
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(expanded);
}

// Whatever a run of the check could change: `folders`, the log trees of both roots, the system
// directory's files of the libraries' names, and the product's registry keys in every view.
MachineListing ListMachine(const std::vector<std::wstring>& folders) {
    // Called once before and once after a run; the two listings are then compared. Both calls must
    // get the same folders, or the difference would lie in what was listed and not in what the
    // tool did.
    MachineListing listing;
    for (const std::wstring& folder : folders) listing.AddTree(folder);
    listing.AddTree(Expanded(L"%ProgramData%\\Quorvex"));
    listing.AddTree(Expanded(L"%LOCALAPPDATA%\\Quorvex"));
    // Only these two names are listed in the system directory; what else happens there during a
    // run does not count.
    listing.AddEntries(qv::base::SystemDirectory(), {L"kiv2_api32.dll", L"kpapi32.dll"});
    // A 32-bit process sees its own HKLM\SOFTWARE by default, so the 64-bit view has to be listed
    // separately. Both views share this key below HKCU, so one listing is enough there.
    listing.AddKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorvex", 0);
    listing.AddKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorvex", KEY_WOW64_64KEY);
    listing.AddKey(HKEY_CURRENT_USER, L"SOFTWARE\\Quorvex", 0);
    return listing;
}

// A folder that cannot be searched gives false, so a missing folder does not pass for an empty
// one.
bool FolderHoldsNothing(const std::wstring& folder) {
    WIN32_FIND_DATAW data{};
    const qv::base::UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find) return false;
    do {
        const std::wstring name = data.cFileName;
        // Windows lists these two entries in a folder even when it holds nothing else.
        if (name != L"." && name != L"..") return false;
    } while (FindNextFileW(find.Get(), &data));
    return true;
}

// True for files and folders alike: the tests ask it about the marker file and about the log
// folder.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The plug-in's functions of kiv2_api32.dll, exported by a 64-bit library.
std::string Pe32PlusLibrary() {
    // The library has every function the plug-in imports, so the one thing that can keep it from
    // being chosen is its 64-bit format. With a name left out, the case could pass for the wrong
    // reason.
    pefix_tests::SyntheticExports exports;
    exports.names = {"KIV2RegisterPlugin", "KIV2RemovePlugin", "_KIV2ConfigureDriver@12", "_KIV2DelayLoadHelper@0"};
    pefix_tests::SyntheticOptions options;
    options.pe32plus = true;
    const std::vector<std::uint8_t> bytes = pefix_tests::BuildLibraryImage(exports, options).image.bytes;
    // Copies by range because an image is full of zero bytes, where a string built from a plain
    // pointer would end.
    return std::string(bytes.begin(), bytes.end());
}

// Each row goes through the same stages: set up the files, registry and environment, list the
// machine, run the tool, list again, put the environment back, and then judge the report. The
// source libraries are made once before the loop, since the rows only read them.
TEST_F(Kiv2Check, ExplainsEachInstallation) {
    ASSERT_TRUE(scratch.Created());
    const std::wstring standin = StandinDirectory() + L"\\kiv2_api32.dll";
    const std::wstring decoy = BinDirectory() + L"\\plugin-testlibs\\kiv2_api32.dll";
    const std::wstring lacking = BinDirectory() + L"\\kiv2check-testlibs\\kiv2_api32.dll";
    const std::wstring libraryFolder = scratch.Folder(L"lib");
    const std::wstring currentFolder = scratch.Folder(L"cwd");
    const std::wstring pathFolder = scratch.Folder(L"path");
    const std::wstring outside = scratch.Folder(L"outside");
    const std::wstring library = libraryFolder + L"\\kiv2_api32.dll";
    ASSERT_TRUE(CopyFileW(standin.c_str(), library.c_str(), FALSE));
    // The text has no MZ header, so the tool's examination and the system loader both refuse it
    // with code 193, ERROR_BAD_EXE_FORMAT.
    const std::wstring text = scratch.Folder(L"text") + L"\\kiv2_api32.dll";
    ASSERT_TRUE(testing_support::WriteWholeFile(text, "not a library\r\n"));
    const std::wstring pe64 = scratch.Folder(L"pe64") + L"\\kiv2_api32.dll";
    ASSERT_TRUE(testing_support::WriteWholeFile(pe64, Pe32PlusLibrary()));
    // The host's executable under the library's name: a valid 32-bit image that is no DLL. A
    // failed copy gives an empty path, which has to stop the test here.
    const std::wstring exe = scratch.Copy(BinDirectory() + L"\\kiv2host.exe", L"exe", L"kiv2_api32.dll");
    ASSERT_FALSE(exe.empty());
    // Many rows expect the system directory's file to be missing, and others place one there. A
    // library that was already installed would spoil the first kind and stand in the way of the
    // second.
    ASSERT_EQ(GetFileAttributesW(qv::base::SystemDirectoryFile(L"kiv2_api32.dll").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the system directory holds a kiv2_api32.dll of its own";

    // Raised for every row, it keeps apart the installations, log roots and markers of the rows,
    // so nothing left by one is seen by the next.
    int serial = 0;
    // An ASSERT in the loop ends the whole test with the remaining rows untried, so it guards the
    // set-up. What the tool reports is judged with EXPECT, and the next row still runs.
    for (const InstallationCase& c : Cases()) {
        SCOPED_TRACE(c.title);
        Installation installation(++serial);
        const std::wstring namespaceFile = installation.product + L"\\namespace.txt";
        switch (c.namespaceFile) {
            case NamespaceFile::Present:
                ASSERT_TRUE(testing_support::WriteWholeFile(namespaceFile, Utf16File(installation.nameSpace)));
                break;
            case NamespaceFile::NoMark:
                // The same name as in the Present case but as UTF-8 bytes without a mark, so it is
                // the missing mark that gets the content rejected.
                ASSERT_TRUE(
                    testing_support::WriteWholeFile(namespaceFile, qv::base::Utf16ToUtf8(installation.nameSpace)));
                break;
            case NamespaceFile::Forbidden:
                // This file is well formed, so the report first says that the namespace was found
                // and then rejects it for its dot.
                ASSERT_TRUE(testing_support::WriteWholeFile(namespaceFile, Utf16File(L"a.b")));
                break;
            case NamespaceFile::Outside:
            // Nothing to write: Absent still runs with the host below Program Files, while Outside
            // gets another host folder further down.
            case NamespaceFile::Absent: break;
        }
        const bool ownNamespace = c.namespaceFile == NamespaceFile::Present;
        if (ownNamespace) {
            // The new namespace key is empty, so kpapi32.dll has to be configured in it, or the
            // row would fail on that library instead of the one it is about. The lm_default rows
            // set nothing and expect it to resolve as the machine stands.
            ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kpapi32.dll", StandinDirectory() + L"\\kpapi32.dll"));
        }
        product1400.Remove();
        // Declared outside the switch so that the placed file lasts through the run. It goes at
        // the end of this round, before a later row expects the system directory to hold none.
        std::unique_ptr<PlacedFile> system;
        // No row creates the folder "gone", so this is a full path to nothing, which the report
        // gives code 126.
        const std::wstring missing = scratch.Path() + L"\\gone\\kiv2_api32.dll";
        switch (c.library) {
            case Library::NamespaceKey:
                ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kiv2_api32.dll", library));
                break;
            case Library::Product1400: ASSERT_TRUE(product1400.SetText(library)); break;
            case Library::Product100: ASSERT_TRUE(product100.SetText(library)); break;
            case Library::Product1500: ASSERT_TRUE(product1500.SetText(library)); break;
            case Library::Pe32PlusThenSystem:
                ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kiv2_api32.dll", pe64));
                [[fallthrough]];
            case Library::SystemOnly:
                system = std::make_unique<PlacedFile>(standin, qv::base::SystemDirectoryFile(L"kiv2_api32.dll"));
                ASSERT_TRUE(system->Placed());
                break;
            case Library::RelativePath:
                // Relative to the current folder, so the tool has to ignore the value without
                // looking whether such a file exists.
                ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kiv2_api32.dll", L".\\kiv2_api32.dll"));
                break;
            case Library::MissingFile:
                ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kiv2_api32.dll", missing));
                break;
            case Library::LacksOneFunction:
                ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kiv2_api32.dll", lacking));
                break;
            case Library::NotAnImage: ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kiv2_api32.dll", text)); break;
            case Library::Executable: ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kiv2_api32.dll", exe)); break;
        }
        // Like `system`, this lives until the end of the round, so the decoy is there during the
        // run and not in the next row.
        std::unique_ptr<PlacedFile> decoyFile;
        std::wstring savedPath;
        if (c.decoy == Decoy::CurrentFolder)
            decoyFile = std::make_unique<PlacedFile>(decoy, currentFolder + L"\\kiv2_api32.dll");
        if (c.decoy == Decoy::OnPath) decoyFile = std::make_unique<PlacedFile>(decoy, pathFolder + L"\\kiv2_api32.dll");
        if (decoyFile) {
            ASSERT_TRUE(decoyFile->Placed());
        }
        // The log root of the case's own, for an elevated check and for one that is not.
        const std::wstring logRoot = scratch.Path() + L"\\logroot" + std::to_wstring(serial);
        // Has to be the path the tool builds from RootPath, since the test looks here for the
        // folder the tool made or left alone.
        const std::wstring logFolder = logRoot + L"\\Quorvex\\Log\\KIV";
        // Clears what an earlier row has set, so a Default row gets the log root the machine
        // itself gives.
        machineRoot.Remove();
        userRoot.Remove();
        if (c.logFolder != LogFolder::Default) {
            ASSERT_TRUE(machineRoot.SetText(logRoot));
            ASSERT_TRUE(userRoot.SetText(logRoot));
        }
        // Missing makes the root alone and leaves the three levels below it to the tool.
        // RootMissing makes nothing, so creating the first level fails with code 3,
        // ERROR_PATH_NOT_FOUND.
        if (c.logFolder == LogFolder::Missing) {
            ASSERT_TRUE(CreateDirectoryW(logRoot.c_str(), nullptr));
        }
        // Must outlive the run, as its destructor opens the folder again; that happens at the end
        // of the round, in time for the scratch folder to be removed.
        std::unique_ptr<ReadOnlyFolder> readOnly;
        if (c.logFolder == LogFolder::ReadOnly) {
            ASSERT_TRUE(testing_support::CreateDirectories(logFolder));
            readOnly = std::make_unique<ReadOnlyFolder>(logFolder);
            ASSERT_TRUE(readOnly->Made());
        }
        // Loading the libraries that mark it leaves this file.
        const std::wstring marker = scratch.Path() + L"\\marker" + std::to_wstring(serial);
        // Set in this process so that the child inherits it. The name changes with each row, so an
        // old marker cannot count for a new run.
        SetEnvironmentVariableW(L"QV_DECOY_MARKER", marker.c_str());
        // 32767 characters is the most an environment variable can hold, so PATH is saved whole
        // and can be put back below.
        wchar_t path[32767] = {};
        GetEnvironmentVariableW(L"PATH", path, 32767);
        // The folder goes in front, so a search along PATH would meet the decoy before anything
        // else.
        if (c.decoy == Decoy::OnPath) SetEnvironmentVariableW(L"PATH", (pathFolder + L";" + path).c_str());

        const std::wstring hostFolder = c.namespaceFile == NamespaceFile::Outside ? outside : installation.host;
        const std::vector<std::wstring> touched = {scratch.Path(), installation.top};
        // Taken after the whole set-up, so that the test's own files and values do not count as
        // changes made by the tool.
        const MachineListing before = ListMachine(touched);
        // The folder is quoted because Program Files has a space in its name. Without options the
        // argument text just begins with a blank.
        const ToolRun run = RunTool(std::wstring(c.options) + L" --host-folder \"" + hostFolder + L"\"", currentFolder);
        // Taken before anything is put back, for the clean-up below changes registry values that
        // are part of the listing.
        const MachineListing after = ListMachine(touched);
        // The environment belongs to the whole test process, so it is restored right after the
        // run, before any check of the result.
        SetEnvironmentVariableW(L"PATH", path);
        SetEnvironmentVariableW(L"QV_DECOY_MARKER", nullptr);
        // These two are cleared after the run that may have used them; product1400 is cleared at
        // the start of each round instead.
        product100.Remove();
        product1500.Remove();

        // The values for the marks in the rows' texts. They are built per round, because the
        // installation's names and the log root change with the serial.
        const std::map<std::string, std::wstring> names = {
            {"ns", installation.nameSpace},
            {"prep", ownNamespace ? L"lm_" + installation.nameSpace : L"lm_default"},
            {"top", installation.top},
            {"product", installation.product},
            {"host", installation.host},
            {"lib", library},
            {"sys", qv::base::SystemDirectoryFile(L"kiv2_api32.dll")},
            {"missing", missing},
            {"cwd", currentFolder},
            {"pathfolder", pathFolder},
            {"lacking", lacking},
            {"text", text},
            {"pe64", pe64},
            {"exe", exe},
            {"logroot", logRoot}};
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        // Report and expected text are both lowered, because the tool may spell a path with other
        // capitals than the test does.
        std::string report = Lower(run.output);
        // With the carriage returns gone, an expected text that ends in "\n" matches the end of a
        // line. That is how "winner: {lacking}\n" makes sure that no "(examined, not loaded)"
        // follows.
        report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
        // Where the next search begins. A match of 10 characters found at 100 moves it to 110, so
        // each line must come after the one before and no text is matched twice.
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            const std::string expected = Lower(Expand(line, names));
            const std::size_t found = report.find(expected, at);
            EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << expected << "\n" << run.output;
            // After a miss the position stays, so the remaining lines are still sought from the
            // last match and one missing line does not make the others fail.
            if (found != std::string::npos) at = found + expected.size();
        }
        for (const std::string& line : c.absent) {
            EXPECT_EQ(report.find(Lower(Expand(line, names))), std::string::npos) << line << "\n" << run.output;
        }
        if (c.exitCode == kExitProblem) {
            // rfind with position 0 can match only at the start, so 0 means that the line begins
            // with "FAILED: ".
            EXPECT_EQ(run.LastLine().rfind("FAILED: ", 0), 0u) << run.LastLine();
        }
        // Checked for each row, as the marker must be absent wherever libraryCodeRuns is false.
        // The row that loads the lacking library shows that the marker does appear when start-up
        // code runs.
        EXPECT_EQ(Exists(marker), c.libraryCodeRuns) << "a library's start-up code ran, or did not";
        const bool writeTest = std::wstring(c.options).find(L"--write-test") != std::wstring::npos;
        // Runs with --load or --write-test are left out, since they may leave a marker or a log
        // folder behind.
        if (c.options[0] == L'\0') {
            EXPECT_EQ(MachineListing::Changes(before, after), "") << "a read-only check changed the machine";
        }
        if (c.logFolder == LogFolder::Missing) {
            // The folder must exist after a run exactly when --write-test was given; a read-only
            // run foresees it without making it.
            EXPECT_EQ(Exists(logFolder), writeTest);
            if (writeTest) {
                // The tool writes a test file to prove that the folder can be written, and has to
                // delete it again.
                EXPECT_TRUE(FolderHoldsNothing(logFolder)) << "the test file is gone";
            }
        }
    }
}

TEST_F(Kiv2Check, JsonHoldsTheSameFactsAndExitCode) {
    // The table uses the serials from 1 upwards, one per row, so 100 and 101 stay clear of them
    // within the same process.
    Installation installation(100);
    ASSERT_TRUE(
        testing_support::WriteWholeFile(installation.product + L"\\namespace.txt", Utf16File(installation.nameSpace)));
    // kiv2_api32.dll is left unconfigured on purpose: one run then shows both a library that is
    // not found and one that is, and it ends in exactly one reason.
    ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kpapi32.dll", StandinDirectory() + L"\\kpapi32.dll"));
    const std::vector<std::wstring> touched = {scratch.Path(), installation.top};
    const MachineListing before = ListMachine(touched);
    const ToolRun run = RunTool(L"--json --host-folder \"" + installation.host + L"\"", installation.host);
    EXPECT_EQ(MachineListing::Changes(before, ListMachine(touched)), "");
    // Has to stop the test on a usage error, whose text is no JSON and would make the parse below
    // throw.
    ASSERT_EQ(run.exitCode, kExitProblem) << run.output;
    const nlohmann::json facts = nlohmann::json::parse(run.output);
    // Compares the whole object, so a further member in "ran" would fail here as well as a wrong
    // value.
    EXPECT_EQ(facts["ran"], nlohmann::json({{"readOnly", true}, {"load", false}, {"writeTest", false}}));
    EXPECT_EQ(facts["namespace"]["namespace"], qv::base::Utf16ToUtf8(installation.nameSpace));
    EXPECT_EQ(facts["namespace"]["preparationName"], "lm_" + qv::base::Utf16ToUtf8(installation.nameSpace));

    // The plug-in's imports, from the build's own plug-in beside the check.
    const nlohmann::json& plugin = facts["plugin"];
    EXPECT_EQ(Lower(plugin["path"].get<std::string>()),
              Lower(qv::base::Utf16ToUtf8(BinDirectory() + L"\\kiv2_dns32.dll")));
    EXPECT_EQ(plugin["where"], "beside the check");
    EXPECT_TRUE(plugin["error"].is_null());
    // Asserted before the elements are read, because indexing a constant JSON array past its end
    // is undefined.
    ASSERT_EQ(plugin["libraries"].size(), 2u);
    EXPECT_EQ(plugin["libraries"][0]["name"], "kiv2_api32.dll");
    EXPECT_EQ(plugin["libraries"][0]["imports"].size(), 4u);
    EXPECT_EQ(plugin["libraries"][1]["name"], "kpapi32.dll");
    EXPECT_EQ(plugin["libraries"][1]["imports"].size(), 12u);

    ASSERT_EQ(facts["libraries"].size(), 2u);
    EXPECT_TRUE(facts["libraries"][0]["winner"].is_null());
    // 126, the code that the text report shows as "winner: none (code 126)".
    EXPECT_EQ(facts["libraries"][0]["error"], ERROR_MOD_NOT_FOUND);
    // With no library chosen there is nothing to examine, so the member is left out altogether.
    EXPECT_FALSE(facts["libraries"][0].contains("examination"));
    const nlohmann::json& platform = facts["libraries"][1];
    EXPECT_FALSE(platform["loaded"].get<bool>());
    EXPECT_EQ(Lower(platform["winner"].get<std::string>()),
              Lower(qv::base::Utf16ToUtf8(StandinDirectory() + L"\\kpapi32.dll")));
    // The first step is the namespace key, where the test configured this library; the outcome
    // uses the words of the text report.
    EXPECT_EQ(platform["steps"][0]["outcome"], "would be loaded");
    const nlohmann::json& examined = platform["examination"];
    EXPECT_TRUE(examined["dll"].get<bool>());
    EXPECT_TRUE(examined["importsChecked"].get<bool>());
    EXPECT_EQ(examined["imports"], 12);
    EXPECT_EQ(examined["namedExports"], 12);
    EXPECT_TRUE(examined["missing"].empty());

    // This test sets no RootPath, so the state of the log folder depends on the machine, and only
    // the member's presence is checked.
    EXPECT_TRUE(facts["log"].contains("folderState"));
    EXPECT_EQ(facts["log"]["writeCheck"], "security descriptor");
    EXPECT_FALSE(facts["ok"].get<bool>());
    // A single reason also means that the log and the other library gave no cause to fail.
    ASSERT_EQ(facts["reasons"].size(), 1u);
    EXPECT_NE(facts["reasons"][0].get<std::string>().find("kiv2_api32.dll"), std::string::npos);
}

// A plug-in beside the host is the one read, unless --plugin names another; one whose delay
// imports cannot be read fails the check, which then cannot tell what the libraries must export.
TEST_F(Kiv2Check, ThePluginBesideTheHostOrTheOneNamedIsRead) {
    Installation installation(101);
    const std::wstring beside = installation.host + L"\\kiv2_dns32.dll";
    // Neither an image nor empty: the file is found and chosen, and only reading its imports
    // fails.
    ASSERT_TRUE(testing_support::WriteWholeFile(beside, "no image"));
    const ToolRun run = RunTool(L"--json --host-folder \"" + installation.host + L"\"", installation.host);
    ASSERT_EQ(run.exitCode, kExitProblem) << run.output;
    const nlohmann::json facts = nlohmann::json::parse(run.output);
    EXPECT_EQ(Lower(facts["plugin"]["path"].get<std::string>()), Lower(qv::base::Utf16ToUtf8(beside)));
    EXPECT_EQ(facts["plugin"]["where"], "beside the host");
    EXPECT_EQ(facts["plugin"]["error"], "its delay imports cannot be read: not a PE image (no MZ header)");
    // The library itself is still examined, but without a list of imports nothing can be said
    // about what it lacks.
    EXPECT_FALSE(facts["libraries"][1]["examination"]["importsChecked"].get<bool>());
    // Other reasons may stand in the list as well, so the text is looked for in all of them and
    // not at a fixed place.
    bool told = false;
    for (const auto& reason : facts["reasons"])
        told = told || reason == "what the plug-in imports cannot be checked: its delay imports cannot be read: not a "
                                 "PE image (no MZ header)";
    EXPECT_TRUE(told) << run.output;

    // Named on the command line, the plug-in is read wherever it lies.
    const std::wstring built = BinDirectory() + L"\\kiv2_dns32.dll";
    // The unreadable plug-in still lies beside the host, so this run shows that the named one goes
    // before it.
    const ToolRun named =
        RunTool(L"--json --plugin \"" + built + L"\" --host-folder \"" + installation.host + L"\"", installation.host);
    const nlohmann::json namedFacts = nlohmann::json::parse(named.output);
    EXPECT_EQ(Lower(namedFacts["plugin"]["path"].get<std::string>()), Lower(qv::base::Utf16ToUtf8(built)));
    EXPECT_EQ(namedFacts["plugin"]["where"], "named");
    EXPECT_TRUE(namedFacts["plugin"]["error"].is_null());
    EXPECT_EQ(namedFacts["plugin"]["libraries"].size(), 2u);
    EXPECT_TRUE(namedFacts["libraries"][1]["examination"]["importsChecked"].get<bool>());
}

// A drive's root as the host folder: the host's path in it has one backslash, not two.
TEST_F(Kiv2Check, AHostFolderAtADriveRoot) {
    // The root is not quoted: in "C:\" the backslash would escape the closing quote, and the
    // argument would come out wrong.
    const ToolRun run = RunTool(L"--json --host-folder C:\\", BinDirectory());
    // Whether the check ends well depends on the machine, so any result counts here except a
    // refusal of the arguments.
    ASSERT_NE(run.exitCode, kExitUsage) << run.output;
    const nlohmann::json facts = nlohmann::json::parse(run.output, nullptr, false);
    EXPECT_EQ(facts["hostFolder"], "C:\\");
    EXPECT_EQ(facts["namespace"]["modulePath"], "C:\\kiv2check.exe");
}

TEST_F(Kiv2Check, BadArgumentsShowTheUsage) {
    // Each entry is the whole argument text of one run. Together they cover an unknown option,
    // options without their value, paths that do not exist, options given twice, and a value given
    // to an option that takes none.
    const wchar_t* const arguments[] = {L"--bogus",
                                        L"--host-folder",
                                        L"--host-folder \"C:\\no such folder\"",
                                        L"--json --json",
                                        L"--load --load",
                                        L"--write-test --write-test",
                                        L"--load=1",
                                        L"--write-test x",
                                        L"--plugin",
                                        L"--plugin \"C:\\no such file.dll\""};
    for (const wchar_t* argument : arguments) {
        const ToolRun run = RunTool(argument, BinDirectory());
        EXPECT_EQ(run.exitCode, kExitUsage) << qv::base::Utf16ToUtf8(argument);
        EXPECT_NE(run.output.find("usage: kiv2check.exe"), std::string::npos) << run.output;
    }
}

// The log settings of the plug-in's log (KIV\dns) at each key level, and the root that RootPath
// gives. The stand-in registration sets the component level; it is put back at the end.
class Kiv2CheckLog : public testing::Test {
protected:
    // Runs the check without options that change anything, makes sure that nothing did change, and
    // returns the "log" part of the report. Pass `root` when RootPath points to a folder of the
    // test's own, which is then listed too.
    nlohmann::json LogFacts(const std::wstring& root = std::wstring()) {
        std::vector<std::wstring> touched;
        if (!root.empty()) touched.push_back(root);
        const MachineListing before = ListMachine(touched);
        const ToolRun run = RunTool(L"--json", BinDirectory());
        EXPECT_EQ(MachineListing::Changes(before, ListMachine(touched)), "");
        // Problems with the libraries do not matter to the log tests, so kExitProblem is accepted
        // as well as kExitOk.
        EXPECT_NE(run.exitCode, kExitUsage) << run.output;
        return nlohmann::json::parse(run.output, nullptr, false)["log"];
    }
    // Gives a null value when no setting has the name; callers check for that before they read
    // members.
    static nlohmann::json Setting(const nlohmann::json& log, const char* name) {
        for (const auto& setting : log["settings"]) {
            if (setting["name"] == name) return setting;
        }
        return nlohmann::json();
    }

    // The key paths stand before the saved values that are built from them, because members are
    // initialised in the order of declaration.
    const std::wstring productKey = std::wstring(kLoggingKey) + L"\\KIV";
    const std::wstring componentKey = productKey + L"\\dns";
    // From here the same value name is saved at three keys, each one level above the last:
    // component, product, and the logging key itself.
    SavedValue componentLevel{componentKey, L"LogLevel"};
    SavedValue productLevel{productKey, L"LogLevel"};
    SavedValue configurationLevel{kLoggingKey, L"LogLevel"};
    SavedValue rootPath{kLoggingKey, L"RootPath"};
};

TEST_F(Kiv2CheckLog, LogLevelWithTheKeyLevelThatSetIt) {
    enum class Level { Component, Product, Configuration, None };
    // Each row stores LogLevel at one level and names the level and key that the report must give
    // as its source. The last row stores nothing and expects the built-in 4, so its value of 0 is
    // never used.
    const struct {
        Level stored;
        DWORD value;
        const char* level;
        std::wstring key;
        int expected;
    } cases[] = {
        {Level::Component, 2, "component", componentKey, 2},
        {Level::Product, 3, "product", productKey, 3},
        {Level::Configuration, 6, "configuration key", kLoggingKey, 6},
        {Level::None, 0, "default", L"", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        componentLevel.Remove();
        productLevel.Remove();
        configurationLevel.Remove();
        if (c.stored == Level::Component) {
            ASSERT_TRUE(componentLevel.SetDword(c.value));
        }
        if (c.stored == Level::Product) {
            ASSERT_TRUE(productLevel.SetDword(c.value));
        }
        if (c.stored == Level::Configuration) {
            ASSERT_TRUE(configurationLevel.SetDword(c.value));
        }
        const nlohmann::json setting = Setting(LogFacts(), "LogLevel");
        ASSERT_FALSE(setting.is_null());
        EXPECT_EQ(setting["value"], c.expected);
        EXPECT_EQ(setting["level"], c.level);
        // A default comes from no key, so the report must leave the member out instead of giving
        // an empty one.
        if (c.key.empty()) {
            EXPECT_FALSE(setting.contains("key"));
        } else {
            EXPECT_EQ(setting["key"], "HKLM\\" + qv::base::Utf16ToUtf8(c.key));
        }
    }
}

TEST_F(Kiv2CheckLog, RootPathOverridesTheShellFolder) {
    TemporaryFolder root(L"kiv2check-root");
    ASSERT_TRUE(root.Created());
    ASSERT_TRUE(rootPath.SetText(root.Path()));
    const nlohmann::json log = LogFacts(root.Path());
    // The value was set in HKLM alone. A process that is not elevated does not take its root from
    // there, so the expectations below would not hold.
    if (!log["elevated"].get<bool>()) GTEST_SKIP() << "RootPath of HKLM applies to an elevated process only";
    EXPECT_EQ(log["rootKind"], "machine");
    EXPECT_EQ(log["rootSource"], "RootPath value");
    EXPECT_EQ(log["root"], qv::base::Utf16ToUtf8(root.Path()));
    const std::wstring folder = root.Path() + L"\\Quorvex\\Log\\KIV";
    EXPECT_EQ(log["file"], qv::base::Utf16ToUtf8(folder + L"\\dns.log"));
    std::wstring mutexPath = folder + L"\\dns";
    std::replace(mutexPath.begin(), mutexPath.end(), L'\\', L'_');
    EXPECT_EQ(log["mutex"], qv::base::Utf16ToUtf8(L"Global\\QvZrbLogging_" + mutexPath));
    // Ready although it does not exist yet: a folder that could be created counts as ready.
    EXPECT_TRUE(log["folderReady"].get<bool>());
    EXPECT_EQ(log["folderState"], "would be created");
    // One entry for each folder still to be made, from the top down: Quorvex, Log and KIV.
    ASSERT_EQ(log["levels"].size(), 3u);
    EXPECT_EQ(log["levels"][0]["path"], qv::base::Utf16ToUtf8(root.Path() + L"\\Quorvex"));
    EXPECT_EQ(log["levels"][2]["path"], qv::base::Utf16ToUtf8(folder));
    // The log tree's own entries first, then what the parent hands down.
    EXPECT_EQ(
        log["levels"][0]["acl"].get<std::string>().rfind("D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;AU)", 0),
        0u)
        << log["levels"][0]["acl"];
    // Foreseen for a folder that is not there yet, so the answer cannot come from trying to write.
    EXPECT_TRUE(log["writable"].get<bool>());
    EXPECT_FALSE(log["currentFile"]["exists"].get<bool>());
    EXPECT_TRUE(log["generations"].empty());

    // From here on the tree exists, made by the test and not by the tool, and the second run has
    // to report the files it finds instead of what it would create.
    ASSERT_TRUE(testing_support::CreateDirectories(folder));
    ASSERT_TRUE(testing_support::WriteWholeFile(folder + L"\\dns.log", "line\r\n"));
    // There is no dns.1.log beside it, so a gap in the numbers must not hide an older file.
    ASSERT_TRUE(testing_support::WriteWholeFile(folder + L"\\dns.2.log", "old\r\n"));
    const nlohmann::json again = LogFacts(root.Path());
    EXPECT_EQ(again["folderState"], "present");
    // The folder is there, so no level is left to create.
    EXPECT_TRUE(again["levels"].empty());
    EXPECT_TRUE(again["writable"].get<bool>());
    // "line\r\n" is four letters and two line-end characters, 6 bytes.
    EXPECT_EQ(again["currentFile"]["size"], 6);
    // The file has one name in the file system, hence one link.
    EXPECT_EQ(again["currentFile"]["links"], 1);
    ASSERT_EQ(again["generations"].size(), 1u);
    EXPECT_EQ(again["generations"][0], qv::base::Utf16ToUtf8(folder + L"\\dns.2.log"));
}

}  // namespace
