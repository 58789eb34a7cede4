/*
 * Runs the plug-in's library search under an observer and turns what it saw into JSON.
 * CheckLibrary hands a LibraryTrace to SearchLibrary; OnCandidate lets the search load a file or
 * examines it in the loader's place, and OnStep records the outcome. The two callbacks share
 * `last`, so a candidate's examination must come before the step that reports it. The winner, a
 * loaded module or an accepted file, then gets its examination written out, and the default search
 * folders are looked through for other files of that name.
 */
#include "tools/kiv2check/LibraryCheck.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/ModuleFilePath.h"
#include "base/Text.h"
#include "base/UniqueAny.h"
#include "delayload/LibrarySearch.h"
#include "delayload/pefix/LibraryExamination.h"
#include "tools/kiv2check/FileBytes.h"
#include "tools/kiv2check/WideText.h"

namespace qv::tools {
namespace {

using delayload::LibrarySearchStep;

const char* PlaceName(LibrarySearchStep::Place place) {
    switch (place) {
        case LibrarySearchStep::Place::NamespaceKey: return "namespace key";
        case LibrarySearchStep::Place::ProductKey: return "product key";
        case LibrarySearchStep::Place::SystemDirectory: return "system directory";
    }
    return "?";
}

// A failed load is told apart here, not in the search: the plug-in's path never probes the file.
const char* OutcomeName(const LibrarySearchStep& step) {
    using Outcome = LibrarySearchStep::Outcome;
    switch (step.outcome) {
        case Outcome::KeyAbsent: return "key absent";
        case Outcome::ValueAbsent: return "value absent";
        case Outcome::NotText: return "not a text value";
        case Outcome::EmptyText: return "empty text";
        case Outcome::NotFullPath: return "not a full path, ignored";
        case Outcome::NoDirectory: return "no system directory";
        // When files are examined instead of loaded, OnStep replaces this text with RefusalName's,
        // which gives the reason found in the file.
        case Outcome::LoadFailed: return FileExists(step.path) ? "load failed" : "file missing";
        case Outcome::Loaded: return "loaded";
        case Outcome::Accepted: return "would be loaded";
    }
    return "?";
}

// One file the search would load, examined instead.
struct Examined {
    std::wstring path;
    // Look at this first: with any other code `examination` was never filled and says nothing
    // about the file.
    DWORD readError = ERROR_SUCCESS;
    pefix::LibraryExamination examination;
};

// The examination takes a plain list, so unknown imports are passed as an empty one.
// ExaminationFacts gets the optional again and can still tell "unknown" from "imports nothing".
Examined Examine(const std::wstring& path, const std::optional<std::vector<std::string>>& imports) {
    Examined examined;
    examined.path = path;
    std::vector<std::uint8_t> bytes;
    examined.readError = ReadFileBytes(path, bytes);
    if (examined.readError == ERROR_SUCCESS)
        examined.examination = pefix::ExamineLibrary(std::move(bytes), imports.value_or(std::vector<std::string>()));
    return examined;
}

// The second code means that a folder on the way to the file does not exist, which for the search
// is the same as no file.
bool Missing(DWORD readError) { return readError == ERROR_FILE_NOT_FOUND || readError == ERROR_PATH_NOT_FOUND; }

// The loader's code for a file it cannot take: what the check's examination stands for.
DWORD LoaderCode(const Examined& examined) {
    // LoadLibrary reports a missing file as ERROR_MOD_NOT_FOUND, not with the code CreateFileW
    // gives, so the code is translated; other read errors pass unchanged.
    if (Missing(examined.readError)) return ERROR_MOD_NOT_FOUND;
    if (examined.readError != ERROR_SUCCESS) return examined.readError;
    return examined.examination.refused.empty() ? ERROR_SUCCESS : ERROR_BAD_EXE_FORMAT;
}

// The facts stop where knowledge stops. A file that could not be read has just its path and
// "readError"; without an import list "imports" and "missing" are left out, so an absent "missing"
// means "not asked" while an empty array means that no import was found lacking.
nlohmann::json ExaminationFacts(const Examined& examined, const std::optional<std::vector<std::string>>& imports) {
    const pefix::LibraryExamination& found = examined.examination;
    nlohmann::json facts = {{"path", Narrow(examined.path)}};
    if (examined.readError != ERROR_SUCCESS) {
        facts["readError"] = examined.readError;
        return facts;
    }
    if (!found.refused.empty()) facts["refused"] = found.refused;
    facts["dll"] = found.dll;
    facts["namedExports"] = found.namedExports;
    if (!found.exportProblem.empty()) facts["exportProblem"] = found.exportProblem;
    facts["importsChecked"] = imports.has_value();
    if (!imports) return facts;
    facts["imports"] = imports->size();
    facts["missing"] = nlohmann::json::array();
    for (const std::string& import : found.missing) facts["missing"].push_back(AnsiText(import));
    return facts;
}

class LibraryTrace : public delayload::LibrarySearchObserver {
public:
    LibraryTrace(nlohmann::json& steps, bool load, const std::optional<std::vector<std::string>>& imports)
        : steps(steps), load(load), imports(imports) {}

    void OnUnconvertibleName() override { unconvertible = true; }
    void OnStep(const LibrarySearchStep& step) override {
        nlohmann::json entry = {{"place", PlaceName(step.place)}, {"outcome", OutcomeName(step)}};
        if (!step.keyPath.empty()) {
            entry["key"] = "HKLM\\" + Narrow(step.keyPath);
            entry["value"] = Narrow(step.valueName);
        }
        if (step.place == LibrarySearchStep::Place::ProductKey) entry["product"] = step.product;
        // Failed candidates are kept too, because FindDecoys must not report a place that the
        // search itself looks at.
        if (!step.path.empty()) {
            entry["path"] = Narrow(step.path);
            paths.push_back(step.path);
        }
        if (step.error != 0) entry["error"] = step.error;
        // `last` may belong to an earlier candidate, hence the comparison of paths. For a rejected
        // file of the wrong format the entry first reads "load failed" and becomes "not a PE32
        // i386 image (...)".
        if (!load && step.outcome == LibrarySearchStep::Outcome::LoadFailed && last.path == step.path)
            entry["outcome"] = RefusalName(last);
        // Copied now, because the next call of OnCandidate overwrites `last`.
        if (step.outcome == LibrarySearchStep::Outcome::Accepted) winner = last;
        steps.push_back(entry);
    }
    // Unless told to load, the file is read and examined: the loader would refuse what is
    // missing, unreadable or no PE32 image for i386, and map the rest.
    Candidate OnCandidate(const std::wstring& path) override {
        if (load) return Candidate::Load;
        last = Examine(path, imports);
        const DWORD code = LoaderCode(last);
        if (code == ERROR_SUCCESS) return Candidate::Accept;
        // Stands in for the code a failed load would leave. CheckLibrary reads the last error
        // after the search to fill "error" when nothing wins.
        SetLastError(code);
        return Candidate::Reject;
    }

    bool unconvertible = false;
    std::vector<std::wstring> paths;  // every candidate the search named
    std::optional<Examined> winner;   // the file accepted, examined

private:
    static std::string RefusalName(const Examined& examined) {
        if (Missing(examined.readError)) return "file missing";
        if (examined.readError != ERROR_SUCCESS) return "cannot be read";
        return "not a PE32 i386 image (" + examined.examination.refused + ")";
    }

    // Refers to the array inside the caller's facts, which must outlive the trace.
    nlohmann::json& steps;
    bool load;
    const std::optional<std::vector<std::string>>& imports;
    // Carries an examination from OnCandidate to OnStep; with `load` it stays empty.
    Examined last;
};

std::wstring CurrentFolder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    // On success the call returns the length without the terminator, but when the buffer is too
    // small it returns the size needed with it. A folder of 300 characters therefore gives 301 at
    // first, and 300 once the buffer has been enlarged. A failure ends as an empty string, which
    // FindDecoys skips.
    if (length >= buffer.size()) {
        buffer.assign(length, L'\0');
        length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    return length == 0 || length >= buffer.size() ? std::wstring() : std::wstring(buffer.data(), length);
}

std::vector<std::wstring> PathFolders() {
    std::vector<std::wstring> folders;
    const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (needed == 0) return folders;
    std::wstring value(needed, L'\0');
    // The first call counted the terminator and this one does not, so the resize removes it:
    // `C:\a` needs 5 and ends with 4 characters.
    value.resize(GetEnvironmentVariableW(L"PATH", &value[0], needed));
    std::size_t start = 0;
    // With `C:\a;"C:\b c";` the pieces are `C:\a`, `C:\b c` without its quotes, and an empty one
    // after the last semicolon, which is dropped. The end of the text then sets `start` to one
    // past the size, and the loop stops.
    while (start <= value.size()) {
        std::size_t end = value.find(L';', start);
        if (end == std::wstring::npos) end = value.size();
        std::wstring folder = value.substr(start, end - start);
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        if (!folder.empty()) folders.push_back(folder);
        start = end + 1;
    }
    return folders;
}

// Files of the library's name where the default search order would look; never loaded by the
// plug-in. A candidate of the search itself (the system directory is on PATH) is not one.
nlohmann::json FindDecoys(const std::wstring& name, const std::wstring& hostFolder,
                          const std::vector<std::wstring>& candidates) {
    std::vector<std::pair<const char*, std::wstring>> places = {{"beside the host", hostFolder},
                                                                {"in the current folder", CurrentFolder()}};
    for (const std::wstring& folder : PathFolders()) places.emplace_back("on PATH", folder);
    nlohmann::json decoys = nlohmann::json::array();
    // Starts with the search's own candidates and grows by each decoy found. A folder that is both
    // the host's and on PATH is thus reported once, under the first label in `places`.
    std::vector<std::wstring> seen = candidates;
    for (const auto& place : places) {
        if (place.second.empty()) continue;
        const std::wstring path = FullFolderPath(place.second) + L"\\" + name;
        bool known = false;
        for (const std::wstring& other : seen) known = known || SamePath(other, path);
        if (known || !FileExists(path)) continue;
        seen.push_back(path);
        decoys.push_back({{"where", place.first}, {"path", Narrow(path)}});
    }
    return decoys;
}

}  // namespace

nlohmann::json CheckLibrary(const std::string& name, const std::wstring& preparationName,
                            const std::wstring& hostFolder, bool load,
                            const std::optional<std::vector<std::string>>& imports) {
    nlohmann::json facts = {{"name", name}, {"steps", nlohmann::json::array()}, {"loaded", load}};
    // The trace keeps a reference to the "steps" array. Adding further keys to `facts` below does
    // not move it, since the JSON object is a std::map.
    LibraryTrace trace(facts["steps"], load, imports);
    // Clears any older code, so that a search that ends without setting one does not report an
    // unrelated error.
    SetLastError(ERROR_SUCCESS);
    const base::UniqueModule module(delayload::SearchLibrary(name, preparationName, &trace));
    // Must follow the search directly, before another call changes the last error. Both results
    // are tested because an accepted file leaves `module` null and is known through the trace
    // alone.
    const DWORD error = module || trace.winner ? ERROR_SUCCESS : GetLastError();
    if (module) {
        // OnCandidate examines nothing when loading, so the file is examined here, under the path
        // the loaded module reports. The module itself is released when the function returns.
        trace.winner = Examine(base::ModuleFilePath(module.Get()), imports);
    }
    facts["winner"] = trace.winner ? nlohmann::json(Narrow(trace.winner->path)) : nlohmann::json();
    if (!trace.winner) facts["error"] = error;
    if (trace.winner) facts["examination"] = ExaminationFacts(*trace.winner, imports);
    if (trace.unconvertible) facts["unconvertible"] = true;
    facts["decoys"] = FindDecoys(base::AnsiToUtf16(name), hostFolder, trace.paths);
    return facts;
}

}  // namespace qv::tools
