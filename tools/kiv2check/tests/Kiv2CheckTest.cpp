// kiv2check.exe run on installations made for each case: below Program Files with or without a
// namespace file, the libraries configured where the case says, decoys where only the default
// search order looks. The tool runs as a child process, as an operator runs it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/BinFolders.h"
#include "base/SystemDirectory.h"
#include "base/Text.h"
#include "tests/support/PlacedFile.h"
#include "tests/support/ScratchValues.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/RegistryValueText.h"
#include "tests/support/TestFiles.h"

namespace {

using testing_support::BinDirectory;
using testing_support::StandinDirectory;
using testing_support::TemporaryFolder;

constexpr int kExitOk = 0;
constexpr int kExitProblem = 1;
constexpr int kExitUsage = 2;
constexpr DWORD kToolTimeoutMs = 60000;

const wchar_t kNamespaceKeys[] = L"SOFTWARE\\Quorvex\\NS";
const wchar_t kProductKeys[] = L"SOFTWARE\\Quorvex\\ZRB\\Delay loading\\";
const wchar_t kLoggingKey[] = L"SOFTWARE\\Quorvex\\ZRB\\Logging";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct ToolRun {
    int exitCode = -1;
    std::string output;  // standard output and error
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
    ToolRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return run;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write;
    startup.hStdError = write;
    const std::wstring exe = BinDirectory() + L"\\kiv2check.exe";
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        currentFolder.c_str(), &startup, &process);
    CloseHandle(write);
    if (!started) {
        CloseHandle(read);
        return run;
    }
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(read, buffer, sizeof(buffer), &count, nullptr) && count > 0) run.output.append(buffer, count);
    CloseHandle(read);
    if (WaitForSingleObject(process.hProcess, kToolTimeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitCode = static_cast<int>(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

using testing_support::PlacedFile;

// One registry value of HKLM (this process's view, the tool's too) changed for a test and put
// back as it was at the end.
class SavedValue {
public:
    SavedValue(std::wstring key, std::wstring name) : key(std::move(key)), name(std::move(name)) {}

    bool SetText(const std::wstring& text) { return values.SetString(key, name, text); }
    bool SetDword(DWORD value) { return values.SetDword(key, name, value); }
    void Remove() { values.Remove(key, name); }

private:
    std::wstring key;
    std::wstring name;
    testing_support::ScratchValues values;
};

std::wstring ProgramFilesDirectory() {
    return testing_support::RegistryValueText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                              L"ProgramFilesDir");
}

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
    explicit Installation(int serial) {
        const std::wstring unique = std::to_wstring(GetCurrentProcessId()) + L"x" + std::to_wstring(serial);
        nameSpace = L"chk" + unique;
        top = ProgramFilesDirectory() + L"\\QvCheck" + unique;
        product = top + L"\\Product";
        host = product + L"\\bin";
        testing_support::RemoveTree(top);
        CreateDirectoryW(top.c_str(), nullptr);
        CreateDirectoryW(product.c_str(), nullptr);
        CreateDirectoryW(host.c_str(), nullptr);
    }
    ~Installation() {
        testing_support::RemoveTree(top);
        HKEY keys = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNamespaceKeys, 0, KEY_ALL_ACCESS, &keys) == ERROR_SUCCESS) {
            RegDeleteTreeW(keys, (L"lm_" + nameSpace).c_str());
            RegCloseKey(keys);
        }
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    std::wstring NamespaceKey() const {
        return std::wstring(kNamespaceKeys) + L"\\lm_" + nameSpace + L"\\ZRB\\DelayLoad";
    }
    bool ConfigureInNamespaceKey(const wchar_t* library, const std::wstring& path) const {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, NamespaceKey().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
            return false;
        }
        const bool done = RegSetValueExW(key, library, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                         static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
        return done;
    }

    std::wstring nameSpace, top, product, host;
};

enum class NamespaceFile { Outside, Absent, Present, NoMark, Forbidden };
enum class Library { NamespaceKey, Product1400, Product100, Product1500, SystemOnly, RelativePath, MissingFile };
enum class Decoy { None, CurrentFolder, OnPath };

struct InstallationCase {
    const char* title;
    NamespaceFile namespaceFile;
    Library library;  // where kiv2_api32.dll is configured; kpapi32.dll always resolves
    Decoy decoy;
    // In this order in the report; {names} are replaced per run. Compared without case.
    std::vector<std::string> lines;
    std::vector<std::string> absent;  // never in the report
    int exitCode;
};

const char kNotFound[] = "FAILED: kiv2_api32.dll is found in none of the places the plug-in looks";
const char kNamespaceStep[] =
    "namespace key HKLM\\SOFTWARE\\Quorvex\\NS\\{prep}\\ZRB\\DelayLoad value kiv2_api32.dll (32-bit view): ";
const char kProduct1400Step[] =
    "product key HKLM\\SOFTWARE\\Quorvex\\ZRB\\Delay loading\\1400 value kiv2_api32.dll (32-bit view): ";

const std::vector<InstallationCase>& Cases() {
    static const std::vector<InstallationCase> cases = {
        {"namespace file found, library in the namespace key",
         NamespaceFile::Present,
         Library::NamespaceKey,
         Decoy::None,
         {": the host is below it", "top installation directory: {top}", "{host}\\namespace.txt: absent (code 2)",
          "{product}\\namespace.txt: found \"{ns}\"", "namespace: \"{ns}\"", "preparation name: lm_{ns}",
          "library kiv2_api32.dll", std::string(kNamespaceStep) + "loaded {lib}", "winner: {lib}",
          "library kpapi32.dll", "result: ok"},
         {"product key HKLM\\SOFTWARE\\Quorvex\\ZRB\\Delay loading\\1400 value kiv2_api32.dll", "decoy"},
         kExitOk},
        {"namespace file found, library only in the system directory",
         NamespaceFile::Present,
         Library::SystemOnly,
         Decoy::None,
         {"preparation name: lm_{ns}", std::string(kNamespaceStep) + "value absent (code 2)",
          "system directory: loaded {sys}", "winner: {sys}", "result: ok"},
         {},
         kExitOk},
        {"a relative path is never loaded",
         NamespaceFile::Present,
         Library::RelativePath,
         Decoy::None,
         {std::string(kNamespaceStep) + "not a full path, ignored .\\kiv2_api32.dll",
          "system directory: file missing {sys} (code 126)", "winner: none (code 126)", kNotFound},
         {},
         kExitProblem},
        {"a configured file that is missing",
         NamespaceFile::Present,
         Library::MissingFile,
         Decoy::None,
         {std::string(kNamespaceStep) + "file missing {missing} (code 126)", "system directory: file missing",
          kNotFound},
         {},
         kExitProblem},
        {"no namespace file: lm_default and its product key",
         NamespaceFile::Absent,
         Library::Product1400,
         Decoy::None,
         {"{host}\\namespace.txt: absent", "{product}\\namespace.txt: absent", "{top}\\namespace.txt: absent",
          "namespace: none, no namespace.txt", "preparation name: lm_default",
          std::string(kNamespaceStep) + "key absent", std::string(kProduct1400Step) + "loaded {lib}", "winner: {lib}",
          "result: ok"},
         {"system directory: loaded"},
         kExitOk},
        {"a namespace file without the mark; product 100 is not a key of lm_default",
         NamespaceFile::NoMark,
         Library::Product100,
         Decoy::None,
         {"{product}\\namespace.txt: rejected content", "namespace: none, a namespace.txt holds no namespace",
          "preparation name: lm_default", std::string(kProduct1400Step) + "value absent (code 2)",
          "system directory: file missing", kNotFound},
         {"Delay loading\\100 "},
         kExitProblem},
        {"a namespace naming a path is rejected; product 1500 is not a key of lm_default",
         NamespaceFile::Forbidden,
         Library::Product1500,
         Decoy::None,
         {"{product}\\namespace.txt: found \"a.b\"", "rejected \"a.b\"",
          "namespace: none, the namespace found holds a backslash, slash or dot", "preparation name: lm_default",
          std::string(kProduct1400Step) + "value absent", kNotFound},
         {"Delay loading\\1500"},
         kExitProblem},
        {"outside Program Files",
         NamespaceFile::Outside,
         Library::Product1400,
         Decoy::None,
         {": not below it", "namespace: none, the host folder is not under a Program Files directory",
          "preparation name: lm_default", std::string(kProduct1400Step) + "loaded {lib}", "result: ok"},
         {"the host is below it", "namespace.txt"},
         kExitOk},
        {"a decoy in the current folder is never loaded",
         NamespaceFile::Present,
         Library::NamespaceKey,
         Decoy::CurrentFolder,
         {"library kiv2_api32.dll", std::string(kNamespaceStep) + "loaded {lib}", "winner: {lib}",
          "decoy, in the current folder: {cwd}\\kiv2_api32.dll (the plug-in never loads it)", "library kpapi32.dll",
          "result: ok"},
         {},
         kExitOk},
        {"a decoy on PATH is never loaded",
         NamespaceFile::Present,
         Library::SystemOnly,
         Decoy::OnPath,
         {"system directory: loaded {sys}", "winner: {sys}",
          "decoy, on PATH: {pathfolder}\\kiv2_api32.dll (the plug-in never loads it)", "result: ok"},
         {},
         kExitOk},
    };
    return cases;
}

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
// kiv2_api32.dll values (the prefix's stand-in registration holds one) and the system directory.
class Kiv2Check : public testing::Test {
protected:
    SavedValue product100{std::wstring(kProductKeys) + L"100", L"kiv2_api32.dll"};
    SavedValue product1400{std::wstring(kProductKeys) + L"1400", L"kiv2_api32.dll"};
    SavedValue product1500{std::wstring(kProductKeys) + L"1500", L"kiv2_api32.dll"};
    TemporaryFolder scratch{L"kiv2check"};
};

TEST_F(Kiv2Check, ExplainsEachInstallation) {
    ASSERT_TRUE(scratch.Created());
    const std::wstring standin = StandinDirectory() + L"\\kiv2_api32.dll";
    const std::wstring decoy = BinDirectory() + L"\\plugin-testlibs\\kiv2_api32.dll";
    const std::wstring libraryFolder = scratch.Path() + L"\\lib";
    const std::wstring currentFolder = scratch.Path() + L"\\cwd";
    const std::wstring pathFolder = scratch.Path() + L"\\path";
    const std::wstring outside = scratch.Path() + L"\\outside";
    for (const auto& folder : {libraryFolder, currentFolder, pathFolder, outside})
        CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring library = libraryFolder + L"\\kiv2_api32.dll";
    ASSERT_TRUE(CopyFileW(standin.c_str(), library.c_str(), FALSE));
    ASSERT_EQ(GetFileAttributesW(qv::base::SystemDirectoryFile(L"kiv2_api32.dll").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the system directory holds a kiv2_api32.dll of its own";

    int serial = 0;
    for (const InstallationCase& c : Cases()) {
        SCOPED_TRACE(c.title);
        Installation installation(++serial);
        const std::wstring namespaceFile = installation.product + L"\\namespace.txt";
        switch (c.namespaceFile) {
            case NamespaceFile::Present:
                ASSERT_TRUE(testing_support::WriteWholeFile(namespaceFile, Utf16File(installation.nameSpace)));
                break;
            case NamespaceFile::NoMark:
                ASSERT_TRUE(
                    testing_support::WriteWholeFile(namespaceFile, qv::base::Utf16ToUtf8(installation.nameSpace)));
                break;
            case NamespaceFile::Forbidden:
                ASSERT_TRUE(testing_support::WriteWholeFile(namespaceFile, Utf16File(L"a.b")));
                break;
            case NamespaceFile::Outside:
            case NamespaceFile::Absent: break;
        }
        const bool ownNamespace = c.namespaceFile == NamespaceFile::Present;
        if (ownNamespace) {
            ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kpapi32.dll", StandinDirectory() + L"\\kpapi32.dll"));
        }
        product1400.Remove();
        std::unique_ptr<PlacedFile> system;
        const std::wstring missing = scratch.Path() + L"\\gone\\kiv2_api32.dll";
        switch (c.library) {
            case Library::NamespaceKey:
                ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kiv2_api32.dll", library));
                break;
            case Library::Product1400: ASSERT_TRUE(product1400.SetText(library)); break;
            case Library::Product100: ASSERT_TRUE(product100.SetText(library)); break;
            case Library::Product1500: ASSERT_TRUE(product1500.SetText(library)); break;
            case Library::SystemOnly:
                system = std::make_unique<PlacedFile>(standin, qv::base::SystemDirectoryFile(L"kiv2_api32.dll"));
                ASSERT_TRUE(system->Placed());
                break;
            case Library::RelativePath:
                ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kiv2_api32.dll", L".\\kiv2_api32.dll"));
                break;
            case Library::MissingFile:
                ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kiv2_api32.dll", missing));
                break;
        }
        std::unique_ptr<PlacedFile> decoyFile;
        std::wstring savedPath;
        if (c.decoy == Decoy::CurrentFolder)
            decoyFile = std::make_unique<PlacedFile>(decoy, currentFolder + L"\\kiv2_api32.dll");
        if (c.decoy == Decoy::OnPath) decoyFile = std::make_unique<PlacedFile>(decoy, pathFolder + L"\\kiv2_api32.dll");
        if (decoyFile) {
            ASSERT_TRUE(decoyFile->Placed());
        }
        wchar_t path[32767] = {};
        GetEnvironmentVariableW(L"PATH", path, 32767);
        if (c.decoy == Decoy::OnPath) SetEnvironmentVariableW(L"PATH", (pathFolder + L";" + path).c_str());

        const std::wstring hostFolder = c.namespaceFile == NamespaceFile::Outside ? outside : installation.host;
        const ToolRun run = RunTool(L"--host-folder \"" + hostFolder + L"\"", currentFolder);
        SetEnvironmentVariableW(L"PATH", path);
        product100.Remove();
        product1500.Remove();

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
            {"pathfolder", pathFolder}};
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        const std::string report = Lower(run.output);
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            const std::string expected = Lower(Expand(line, names));
            const std::size_t found = report.find(expected, at);
            EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << expected << "\n" << run.output;
            if (found != std::string::npos) at = found + expected.size();
        }
        for (const std::string& line : c.absent) {
            EXPECT_EQ(report.find(Lower(Expand(line, names))), std::string::npos) << line << "\n" << run.output;
        }
        if (c.exitCode == kExitProblem) {
            EXPECT_EQ(run.LastLine().rfind("FAILED: ", 0), 0u) << run.LastLine();
        }
    }
}

TEST_F(Kiv2Check, JsonHoldsTheSameFactsAndExitCode) {
    Installation installation(100);
    ASSERT_TRUE(
        testing_support::WriteWholeFile(installation.product + L"\\namespace.txt", Utf16File(installation.nameSpace)));
    ASSERT_TRUE(installation.ConfigureInNamespaceKey(L"kpapi32.dll", StandinDirectory() + L"\\kpapi32.dll"));
    const ToolRun run = RunTool(L"--json --host-folder \"" + installation.host + L"\"", installation.host);
    ASSERT_EQ(run.exitCode, kExitProblem) << run.output;
    const nlohmann::json facts = nlohmann::json::parse(run.output);
    EXPECT_EQ(facts["namespace"]["namespace"], qv::base::Utf16ToUtf8(installation.nameSpace));
    EXPECT_EQ(facts["namespace"]["preparationName"], "lm_" + qv::base::Utf16ToUtf8(installation.nameSpace));
    ASSERT_EQ(facts["libraries"].size(), 2u);
    EXPECT_TRUE(facts["libraries"][0]["winner"].is_null());
    EXPECT_EQ(facts["libraries"][0]["error"], ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(Lower(facts["libraries"][1]["winner"].get<std::string>()),
              Lower(qv::base::Utf16ToUtf8(StandinDirectory() + L"\\kpapi32.dll")));
    EXPECT_FALSE(facts["ok"].get<bool>());
    ASSERT_EQ(facts["reasons"].size(), 1u);
    EXPECT_NE(facts["reasons"][0].get<std::string>().find("kiv2_api32.dll"), std::string::npos);
}

TEST_F(Kiv2Check, BadArgumentsShowTheUsage) {
    const wchar_t* const arguments[] = {L"--bogus", L"--host-folder", L"--host-folder \"C:\\no such folder\"",
                                        L"--json --json"};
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
    nlohmann::json LogFacts() {
        const ToolRun run = RunTool(L"--json", BinDirectory());
        EXPECT_NE(run.exitCode, kExitUsage) << run.output;
        return nlohmann::json::parse(run.output, nullptr, false)["log"];
    }
    static nlohmann::json Setting(const nlohmann::json& log, const char* name) {
        for (const auto& setting : log["settings"]) {
            if (setting["name"] == name) return setting;
        }
        return nlohmann::json();
    }

    const std::wstring productKey = std::wstring(kLoggingKey) + L"\\KIV";
    const std::wstring componentKey = productKey + L"\\dns";
    SavedValue componentLevel{componentKey, L"LogLevel"};
    SavedValue productLevel{productKey, L"LogLevel"};
    SavedValue configurationLevel{kLoggingKey, L"LogLevel"};
    SavedValue rootPath{kLoggingKey, L"RootPath"};
};

TEST_F(Kiv2CheckLog, LogLevelWithTheKeyLevelThatSetIt) {
    enum class Level { Component, Product, Configuration, None };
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
    const nlohmann::json log = LogFacts();
    if (!log["elevated"].get<bool>()) GTEST_SKIP() << "RootPath of HKLM applies to an elevated process only";
    EXPECT_EQ(log["rootKind"], "machine");
    EXPECT_EQ(log["rootSource"], "RootPath value");
    EXPECT_EQ(log["root"], qv::base::Utf16ToUtf8(root.Path()));
    EXPECT_EQ(log["file"], qv::base::Utf16ToUtf8(root.Path() + L"\\Quorvex\\Log\\KIV\\dns.log"));
    std::wstring mutexPath = root.Path() + L"\\Quorvex\\Log\\KIV\\dns";
    std::replace(mutexPath.begin(), mutexPath.end(), L'\\', L'_');
    EXPECT_EQ(log["mutex"], qv::base::Utf16ToUtf8(L"Global\\QvZrbLogging_" + mutexPath));
    EXPECT_TRUE(log["folderReady"].get<bool>());
    EXPECT_TRUE(log["writable"].get<bool>());
    EXPECT_FALSE(log["currentFile"]["exists"].get<bool>());
    EXPECT_TRUE(log["generations"].empty());
    ASSERT_TRUE(testing_support::WriteWholeFile(root.Path() + L"\\Quorvex\\Log\\KIV\\dns.log", "line\r\n"));
    ASSERT_TRUE(testing_support::WriteWholeFile(root.Path() + L"\\Quorvex\\Log\\KIV\\dns.2.log", "old\r\n"));
    const nlohmann::json again = LogFacts();
    EXPECT_EQ(again["currentFile"]["size"], 6);
    EXPECT_EQ(again["currentFile"]["links"], 1);
    ASSERT_EQ(again["generations"].size(), 1u);
    EXPECT_EQ(again["generations"][0], qv::base::Utf16ToUtf8(root.Path() + L"\\Quorvex\\Log\\KIV\\dns.2.log"));
}

}  // namespace
