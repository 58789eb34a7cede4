#include "tools/kiv2check/ReportText.h"

#include <sstream>

namespace qv::tools {
namespace {

using nlohmann::json;

std::string Text(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// A namespace may hold line ends and NULs: shown escaped, in quotes.
std::string Quoted(const json& value) { return json(Text(value)).dump(); }

std::string Code(const json& entry, const char* key = "error") {
    return entry.contains(key) ? " (code " + Text(entry[key]) + ")" : "";
}

void NamespaceSection(std::ostringstream& out, const json& facts) {
    out << "namespace (host " << Text(facts["modulePath"]) << ")\n";
    for (const auto& folder : facts["programFiles"]) {
        out << "  " << (folder["which"] == 5 ? "Program Files" : "Program Files (x86)") << " "
            << (Text(folder["folder"]).empty() ? "(none)" : Text(folder["folder"])) << ": "
            << (folder["matched"].get<bool>() ? "the host is below it" : "not below it") << "\n";
    }
    if (!facts["stopDirectory"].is_null())
        out << "  top installation directory: " << Text(facts["stopDirectory"]) << "\n";
    for (const auto& file : facts["files"]) {
        out << "  " << Text(file["path"]) << ": " << Text(file["outcome"]);
        if (file.contains("namespace")) out << " " << Quoted(file["namespace"]);
        if (file.contains("bytes")) out << " (" << Text(file["bytes"]) << " bytes, no namespace after an FF FE mark)";
        out << Code(file) << "\n";
    }
    if (!facts["rejected"].is_null()) {
        out << "  rejected " << Quoted(facts["rejected"]) << ": a namespace holds no backslash, slash or dot\n";
    }
    if (facts["why"].is_null()) {
        out << "  namespace: " << Quoted(facts["namespace"]) << "\n";
    } else {
        out << "  namespace: none, " << Text(facts["why"]) << "\n";
    }
    out << "  preparation name: " << Text(facts["preparationName"]) << "\n";
}

void LibrarySection(std::ostringstream& out, const json& library) {
    out << "library " << Text(library["name"]) << "\n";
    if (library.value("unconvertible", false)) out << "  the name does not convert from the ANSI code page\n";
    for (const auto& step : library["steps"]) {
        out << "  " << Text(step["place"]);
        if (step.contains("key"))
            out << " " << Text(step["key"]) << " value " << Text(step["value"]) << " (32-bit view)";
        out << ": " << Text(step["outcome"]);
        if (step.contains("path")) out << " " << Text(step["path"]);
        out << Code(step) << "\n";
    }
    if (library["winner"].is_null()) {
        out << "  winner: none" << Code(library) << "\n";
    } else {
        out << "  winner: " << Text(library["winner"]) << "\n";
    }
    for (const auto& decoy : library["decoys"]) {
        out << "  decoy, " << Text(decoy["where"]) << ": " << Text(decoy["path"]) << " (the plug-in never loads it)\n";
    }
}

void LogSection(std::ostringstream& out, const json& log) {
    out << "log\n";
    out << "  elevated: " << (log["elevated"].get<bool>() ? "yes" : "no")
        << (log["lowIntegrity"].get<bool>() ? ", low integrity" : "") << "\n";
    out << "  root kind: " << Text(log["rootKind"]) << "\n";
    for (const auto& step : log["rootSteps"]) {
        out << "  root from " << Text(step["source"]) << " "
            << (step.contains("key") ? Text(step["key"]) + " value " + Text(step["value"]) : Text(step["reference"]))
            << ": " << (Text(step["text"]).empty() ? "nothing" : Text(step["text"])) << "\n";
    }
    out << "  root: " << (Text(log["root"]).empty() ? "(empty)" : Text(log["root"])) << " (from "
        << (log["rootSource"].is_null() ? "no source" : Text(log["rootSource"])) << ")\n";
    out << "  folder: " << Text(log["folder"]) << ": "
        << (log["folderReady"].get<bool>() ? "ready" : "cannot be prepared") << Code(log, "folderError") << "\n";
    for (const auto& point : log["reparsePoints"]) {
        out << "  reparse point: " << Text(point["path"])
            << (point["belowRoot"].get<bool>() ? " (the plug-in replaces it by a real folder; the check left it)"
                                               : " (in the root, followed)")
            << "\n";
    }
    if (log["reparsePoints"].empty()) out << "  reparse points on the folder path: none\n";
    if (log.contains("file")) {
        out << "  log file: " << Text(log["file"]) << "\n";
        out << "  mutex: " << Text(log["mutex"]) << "\n";
    }
    for (const auto& setting : log["settings"]) {
        out << "  " << Text(setting["name"]) << ": " << Text(setting["value"]) << " (" << Text(setting["level"])
            << (setting.contains("key") ? " " + Text(setting["key"]) : std::string()) << ")\n";
    }
    if (log.contains("currentFile")) {
        const json& file = log["currentFile"];
        if (file["exists"].get<bool>()) {
            out << "  current file: " << Text(file["size"]) << " bytes, " << Text(file["links"]) << " link(s)"
                << (file["links"].get<unsigned>() > 1
                        ? ": the plug-in never writes a file with more links, it rotates it away"
                        : "")
                << "\n";
        } else {
            out << "  current file: none yet\n";
        }
        out << "  older generations:";
        if (log["generations"].empty()) out << " none";
        for (const auto& generation : log["generations"]) out << " " << Text(generation);
        out << "\n";
        out << "  folder writable: " << (log["writable"].get<bool>() ? "yes" : "no") << Code(log, "writeError") << "\n";
    }
}

}  // namespace

std::string ReportText(const json& facts) {
    std::ostringstream out;
    out << "installation check of " << Text(facts["hostFolder"]) << "\n";
    NamespaceSection(out, facts["namespace"]);
    for (const auto& library : facts["libraries"]) LibrarySection(out, library);
    LogSection(out, facts["log"]);
    if (facts["reasons"].empty()) {
        out << "result: ok\n";
    } else {
        for (const auto& reason : facts["reasons"]) out << "problem: " << Text(reason) << "\n";
        out << "FAILED: " << Text(facts["reasons"][0]) << "\n";
    }
    return out.str();
}

}  // namespace qv::tools
