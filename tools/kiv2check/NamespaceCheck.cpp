/*
 * Runs the namespace resolution for a module path with an observer attached and turns what the
 * observer hears into JSON facts. `CheckNamespace` lays out the facts object first;
 * `NamespaceTrace` holds a reference to it and fills it while `ResolveInstallationNamespace` runs.
 * `WhyNone` then reads the filled facts, so it has to come after the resolution, and it is asked
 * only when the resolved namespace is empty.
 */
#include "tools/kiv2check/NamespaceCheck.h"

#include "environment/InstallationNamespace.h"
#include "environment/NamespaceResolver.h"
#include "tools/kiv2check/WideText.h"

namespace qv::tools {
namespace {

using environment::NamespaceFileRead;

const char* OutcomeName(NamespaceFileRead::Outcome outcome) {
    switch (outcome) {
        case NamespaceFileRead::Outcome::Absent: return "absent";
        case NamespaceFileRead::Outcome::Unreadable: return "unreadable";
        case NamespaceFileRead::Outcome::NoNamespace: return "rejected content";
        case NamespaceFileRead::Outcome::Found: return "found";
    }
    return "?";
}

class NamespaceTrace : public environment::NamespaceObserver {
public:
    explicit NamespaceTrace(nlohmann::json& facts) : facts(facts) {}

    void OnProgramFiles(int which, const std::wstring& folder, bool matched) override {
        facts["programFiles"].push_back({{"which", which}, {"folder", Narrow(folder)}, {"matched", matched}});
        // One match is enough: a later folder that does not match leaves the flag set.
        underProgramFiles = underProgramFiles || matched;
    }
    void OnStopDirectory(const std::wstring& stop) override {
        // An empty stop is stored as null, which `WhyNone` and the report test for.
        facts["stopDirectory"] = stop.empty() ? nlohmann::json() : nlohmann::json(Narrow(stop));
    }
    void OnNamespaceFile(const NamespaceFileRead& read) override {
        nlohmann::json file = {{"path", Narrow(read.file)}, {"outcome", OutcomeName(read.outcome)}};
        // "error", "bytes" and "namespace" are added just where they apply, so a reader must ask
        // `contains` before using them.
        if (read.error != 0) file["error"] = read.error;
        if (read.outcome == NamespaceFileRead::Outcome::NoNamespace) file["bytes"] = read.bytes;
        if (read.outcome == NamespaceFileRead::Outcome::Found) file["namespace"] = Narrow(read.nameSpace);
        facts["files"].push_back(file);
    }
    void OnRejected(const std::wstring& nameSpace) override { facts["rejected"] = Narrow(nameSpace); }

    bool UnderProgramFiles() const { return underProgramFiles; }

private:
    nlohmann::json& facts;
    bool underProgramFiles = false;
};

// Why no namespace applies, from what the resolution was told.
std::string WhyNone(const nlohmann::json& facts, bool underProgramFiles) {
    // The first test that holds gives the reason; the file outcomes count only when none of these
    // three does.
    if (!underProgramFiles) return "the host folder is not under a Program Files directory";
    if (facts["stopDirectory"].is_null()) return "the host folder is the Program Files directory itself";
    if (!facts["rejected"].is_null()) return "the namespace found holds a backslash, slash or dot";
    std::string why = "no namespace.txt between the host folder and the top installation directory";
    for (const auto& file : facts["files"]) {
        if (file["outcome"] == "unreadable") why = "a namespace.txt cannot be read";
        // An unreadable file outranks rejected content in either order. For unreadable then
        // rejected, the prefix test keeps the first reason; for rejected then unreadable, the line
        // above overwrites it.
        if (file["outcome"] == "rejected content" && why.rfind("a namespace.txt cannot", 0) != 0) {
            why = "a namespace.txt holds no namespace (it must begin with FF FE)";
        }
    }
    return why;
}

}  // namespace

nlohmann::json CheckNamespace(const std::wstring& modulePath, std::wstring& preparationName) {
    // Keys read later through a const reference must exist by then, since the const `operator[]`
    // of the JSON library does not insert a missing one.
    nlohmann::json facts = {{"modulePath", Narrow(modulePath)},
                            {"programFiles", nlohmann::json::array()},
                            {"stopDirectory", nullptr},
                            {"files", nlohmann::json::array()},
                            {"rejected", nullptr}};
    NamespaceTrace trace(facts);
    const std::wstring nameSpace = environment::ResolveInstallationNamespace(modulePath, &trace);
    facts["namespace"] = Narrow(nameSpace);
    preparationName = environment::PreparationName(nameSpace);
    facts["preparationName"] = Narrow(preparationName);
    facts["why"] = nameSpace.empty() ? nlohmann::json(WhyNone(facts, trace.UnderProgramFiles())) : nlohmann::json();
    return facts;
}

}  // namespace qv::tools
