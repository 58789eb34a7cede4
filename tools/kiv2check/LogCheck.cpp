/*
 * Prepares a log context as far as its folder and names, and reports as JSON which root, settings
 * and folder come out and whether a log could be written there. CheckLog gives a LogFolderWalk to
 * the context, lets Initialize run it, and afterwards reads the levels, reparse points and errors
 * the walk gathered. The root and the settings are then asked for with a LogTrace as observer, to
 * record where they come from. Writability is judged last, by a test file or by CheckWriterAccess,
 * and is left out when the folder cannot be had.
 */
#include "tools/kiv2check/LogCheck.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/UniqueAny.h"
#include "logging/CriticalSection.h"
#include "logging/FileContext.h"
#include "logging/FileContextBase.h"
#include "logging/LogConfiguration.h"
#include "logging/LogLevels.h"
#include "tools/kiv2check/LogFolderWalk.h"
#include "tools/kiv2check/NewObjectSecurity.h"
#include "tools/kiv2check/SecurityDescriptor.h"
#include "tools/kiv2check/TokenAccess.h"
#include "tools/kiv2check/WideText.h"

namespace qv::tools {
namespace {

using namespace QvZrbLogging;

// As the plug-in opens its log: no namespace, product "KIV", component "dns", level 4, flags 0.
constexpr wchar_t kProduct[] = L"KIV";
constexpr wchar_t kComponent[] = L"dns";
constexpr int kOpenLevel = LogLevelInfo;

// Appends to arrays that CheckLog has put into the facts beforehand. It holds a reference to those
// facts, so they must outlive it.
class LogTrace : public LogConfigurationObserver {
public:
    explicit LogTrace(nlohmann::json& facts) : facts(facts) {}

    void OnRootStep(const LogRootStep& step) override {
        nlohmann::json entry = {{"source", SourceName(step.source)}, {"text", Narrow(step.text)}};
        // A step without a hive has no registry key to show; its name is then reported as
        // "reference" instead of "value".
        if (step.hive != nullptr) {
            entry["key"] = std::string(HiveName(step.hive)) + "\\" + Narrow(step.key);
            entry["value"] = Narrow(step.name);
        } else {
            entry["reference"] = Narrow(step.name);
        }
        facts["rootSteps"].push_back(entry);
        // A later step with text overwrites an earlier one, and a step with empty text changes
        // nothing. If none has text, "rootSource" stays null.
        if (!step.text.empty()) facts["rootSource"] = SourceName(step.source);
    }
    void OnSetting(const wchar_t* valueName, LogSettingLevel level, const std::wstring& key,
                   std::uint32_t value) override {
        nlohmann::json entry = {{"name", Narrow(valueName)}, {"value", value}, {"level", LevelName(level)}};
        if (!key.empty()) entry["key"] = "HKLM\\" + Narrow(key);
        facts["settings"].push_back(entry);
    }

private:
    static const char* SourceName(LogRootStep::Source source) {
        switch (source) {
            case LogRootStep::Source::RootPathValue: return "RootPath value";
            case LogRootStep::Source::ShellFolder: return "shell folder";
            case LogRootStep::Source::Environment: return "environment variable";
        }
        return "?";
    }
    static const char* LevelName(LogSettingLevel level) {
        switch (level) {
            case LogSettingLevel::Component: return "component";
            case LogSettingLevel::Product: return "product";
            case LogSettingLevel::Configuration: return "configuration key";
            case LogSettingLevel::Default: return "default";
        }
        return "?";
    }
    nlohmann::json& facts;
};

const char* RootKindName(LogRootKind kind) {
    switch (kind) {
        case RootMachine: return "machine";
        case RootUser: return "user";
        case RootLowIntegrity: return "low integrity";
    }
    return "?";
}

// The levels of the root itself, which the plug-in follows as they are.
std::vector<std::wstring> ReparsePointsOf(const std::wstring& root) {
    std::vector<std::wstring> found;
    // Goes through the path prefix by prefix, the whole path last: `D:\logs\kiv` gives `D:`,
    // `D:\logs` and `D:\logs\kiv`. A path that begins with a backslash has an empty first prefix,
    // which is not looked up.
    std::size_t pos = root.find(L'\\');
    for (;;) {
        const std::wstring level = pos == std::wstring::npos ? root : root.substr(0, pos);
        const DWORD attributes = level.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(level.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            found.push_back(level);
        }
        if (pos == std::wstring::npos) return found;
        pos = root.find(L'\\', pos + 1);
    }
}

nlohmann::json CurrentFile(const std::wstring& path) {
    // Asks for attributes alone and shares everything, so a log that is in use can still be
    // described. If the name is a link, the flag makes the facts those of the link itself, not of
    // its target.
    base::UniqueFileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file || !GetFileInformationByHandle(file.Get(), &information)) return {{"exists", false}};
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
    const unsigned long long size =
        (static_cast<unsigned long long>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return {{"exists", true}, {"size", size}, {"links", information.nNumberOfLinks}};
}

// A file of the check's own, gone when closed: the folder takes new files.
[[nodiscard]] DWORD TryWrite(const std::wstring& folder) {
    // The process id keeps two checks running at once apart, and CREATE_NEW fails on a file that
    // already has this name instead of overwriting it.
    const std::wstring probe = folder + L"\\kiv2check-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    base::UniqueFileHandle file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return file ? ERROR_SUCCESS : GetLastError();
}

// The rights a writer of the log needs, asked of the folder's descriptor (or the one it would get)
// and of the one a new log file would get: add files to the folder; read, write and, to rotate,
// delete the file (or delete the folder's children). "writable", "denied" [what], "writeError".
void CheckWriterAccess(const LogFolderWalk& walk, const TokenAccess& token, nlohmann::json& facts) {
    // Set before anything can fail, so "denied" is an array even when the rights could not be
    // asked.
    facts["denied"] = nlohmann::json::array();
    SecurityDescriptor folder, file;
    // The folder comes first because the new file's descriptor is derived from it; `false` asks
    // for that of a file, not of a folder.
    DWORD error = walk.FolderSecurity(folder);
    if (error == ERROR_SUCCESS) error = NewObjectSecurity(folder, walk.CreatorSecurity(), false, token, file);
    const struct {
        const SecurityDescriptor* descriptor;
        DWORD rights;
        const SecurityDescriptor* otherwise;  // asked for `otherRights` when the first is denied
        DWORD otherRights;
        const char* what;
    } needs[] = {
        {&folder, FILE_ADD_FILE, nullptr, 0, "add a file to the folder"},
        {&file, GENERIC_READ | GENERIC_WRITE, nullptr, 0, "read and write a log file it creates"},
        {&file, DELETE, &folder, FILE_DELETE_CHILD, "delete or rename that file (rotation)"},
    };
    for (const auto& need : needs) {
        // After an error the remaining needs are not asked, and the folder does not count as
        // writable.
        if (error != ERROR_SUCCESS) break;
        DWORD answer = token.Check(need.descriptor->Get(), need.rights);
        // Windows lets a file be deleted with DELETE on the file or with FILE_DELETE_CHILD on its
        // folder. So when the file denies and the folder grants, `answer` becomes ERROR_SUCCESS
        // and rotation is not listed; it is listed when both deny.
        if (answer == ERROR_ACCESS_DENIED && need.otherwise != nullptr)
            answer = token.Check(need.otherwise->Get(), need.otherRights);
        if (answer == ERROR_ACCESS_DENIED) facts["denied"].push_back(need.what);
        // A denial is a finding and the loop goes on. Any other code means that the question
        // itself failed, and goes to "accessError".
        if (answer != ERROR_SUCCESS && answer != ERROR_ACCESS_DENIED) error = answer;
    }
    facts["writable"] = error == ERROR_SUCCESS && facts["denied"].empty();
    if (error != ERROR_SUCCESS) facts["accessError"] = error;
}

const char* FolderState(const LogFolderWalk& walk, bool ready, bool writeTest) {
    if (!ready) return "cannot be created";
    // The walk records a level when it makes or foresees one, so an empty list on a successful
    // walk means that nothing was missing.
    if (walk.levels.empty()) return "present";
    return writeTest ? "created" : "would be created";
}

}  // namespace

nlohmann::json CheckLog(bool writeTest) {
    nlohmann::json facts = {
        {"rootSteps", nlohmann::json::array()}, {"rootSource", nullptr}, {"settings", nlohmann::json::array()}};
    // Declared before the walk and the context, because the walk keeps a reference to it.
    const TokenAccess token;
    // Handed to the context below; this pointer stays for reading what the walk gathered while
    // Initialize ran.
    auto* path = new LogFolderWalk(writeTest, token);
    // The plug-in's log prepared as its file context prepares it, up to the folder and the names:
    // no mutex is made and no file is opened. The check has the context to itself.
    FileContextBase context(path, L"", kProduct, kComponent, 0);
    CriticalSection lock;
    const CriticalSectionLock held(lock);
    const bool ready = context.Initialize(held);
    // Taken after Initialize, as the folder and the file names are settled there.
    const FileContextBase::Description log = context.Describe(held);
    facts["elevated"] = log.elevated;
    facts["lowIntegrity"] = log.lowIntegrity;
    facts["rootKind"] = RootKindName(log.rootKind);

    LogTrace trace(facts);
    // Asked with the root kind the context settled on, both to trace the steps and to have the
    // bare root for ReparsePointsOf.
    const std::wstring root = GetLogRoot(log.rootKind, &trace);
    facts["root"] = Narrow(root);
    facts["folder"] = Narrow(log.folder);
    facts["folderReady"] = ready;
    facts["folderState"] = FolderState(*path, ready, writeTest);
    facts["levels"] = nlohmann::json::array();
    for (const auto& level : path->levels) {
        nlohmann::json entry = {{"path", Narrow(level.path)}};
        // Levels that were really created carry no text here, so the key is left out for them.
        if (!writeTest) entry["acl"] = Narrow(level.acl);
        facts["levels"].push_back(entry);
    }
    if (!ready) facts["folderError"] = path->error;
    // Tells a walk that failed because a right could not be determined from one where the answer
    // was a plain refusal.
    if (path->checkError != 0) facts["checkError"] = path->checkError;

    nlohmann::json reparse = nlohmann::json::array();
    // The two lists are kept apart by "belowRoot" because the plug-in treats them differently: it
    // follows links in the root's own path, but replaces those below it.
    for (const auto& level : ReparsePointsOf(root)) reparse.push_back({{"path", Narrow(level)}, {"belowRoot", false}});
    for (const auto& level : path->reparsePoints) reparse.push_back({{"path", Narrow(level)}, {"belowRoot", true}});
    facts["reparsePoints"] = reparse;
    facts["reparseLeft"] = path->reparseLeft;

    // These three calls are made for what they report to OnSetting; their results are not used.
    GetLogLevel(log.product, log.component, kOpenLevel, &trace);
    GetLogMaxSize(log.product, log.component, &trace);
    GetDebugOutputLogging(log.product, log.component, &trace);

    // Without a folder the facts end here, so a reader must look at "folderReady" before expecting
    // "file", "writeCheck" or "writable".
    if (!ready) return facts;
    facts["file"] = Narrow(log.currentFile);
    facts["mutex"] = Narrow(log.mutexName);
    facts["currentFile"] = CurrentFile(log.currentFile);
    facts["generations"] = nlohmann::json::array();
    for (int index = 1; index <= FileContext::kKeptGenerations; ++index) {
        const std::wstring generation = context.FileName(held, index);
        // Absent generations are skipped, so the list can be shorter than kKeptGenerations.
        if (FileExists(generation)) facts["generations"].push_back(Narrow(generation));
    }
    facts["writeCheck"] = writeTest ? "test file" : "security descriptor";
    if (!writeTest) {
        CheckWriterAccess(*path, token, facts);
        return facts;
    }
    // Needs the folder to exist, which the creating walk in Initialize has seen to.
    const DWORD writeError = TryWrite(log.folder);
    facts["writable"] = writeError == ERROR_SUCCESS;
    if (writeError != ERROR_SUCCESS) facts["writeError"] = writeError;
    return facts;
}

}  // namespace qv::tools
