/*
 * Renders the check's JSON facts as text. Each section function appends its lines to one shared
 * stream, and `ReportText` fixes their order: what ran, namespace, plug-in, libraries, log,
 * verdict. The facts are read through const references, where `operator[]` needs the key to exist.
 * Optional keys are therefore guarded by `contains` or `value`, while others are expected to be
 * there and use null for none.
 */
#include "tools/kiv2check/ReportText.h"

#include <sstream>

namespace qv::tools {
namespace {

using nlohmann::json;

// A string comes out without quotes, anything else as its JSON text: the number 5 as 5, null as
// the word null.
std::string Text(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// A namespace may hold line ends and NULs: shown escaped, in quotes.
std::string Quoted(const json& value) { return json(Text(value)).dump(); }

// Gives an empty string when the key is absent, so callers can append it without a test. An entry
// with "error" 5 yields " (code 5)".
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
        // Quoted, because a raw line end in the namespace would break the report's one fact a
        // line.
        if (file.contains("namespace")) out << " " << Quoted(file["namespace"]);
        if (file.contains("bytes")) out << " (" << Text(file["bytes"]) << " bytes, no namespace after an FF FE mark)";
        out << Code(file) << "\n";
    }
    if (!facts["rejected"].is_null()) {
        out << "  rejected " << Quoted(facts["rejected"]) << ": a namespace holds no backslash, slash or dot\n";
    }
    // "why" decides between the two forms: `CheckNamespace` sets it to null exactly when the
    // resolved namespace is not empty.
    if (facts["why"].is_null()) {
        out << "  namespace: " << Quoted(facts["namespace"]) << "\n";
    } else {
        out << "  namespace: none, " << Text(facts["why"]) << "\n";
    }
    out << "  preparation name: " << Text(facts["preparationName"]) << "\n";
}

void RanLine(std::ostringstream& out, const json& ran) {
    if (ran["readOnly"].get<bool>()) {
        out << "ran: read only (no library loaded, nothing created or written)\n";
        return;
    }
    out << "ran:";
    if (ran["load"].get<bool>()) out << " --load (each library found was loaded as the plug-in loads it)";
    // The comma appears only between two options; with `load` alone or `writeTest` alone there is
    // none.
    if (ran["load"].get<bool>() && ran["writeTest"].get<bool>()) out << ",";
    if (ran["writeTest"].get<bool>()) out << " --write-test (the log folder made where missing, a test file written)";
    out << "\n";
}

std::string Joined(const json& names) {
    std::string text;
    // The separator goes in front of a name once there is text, so a and b give "a, b" and an
    // empty array gives an empty string.
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + Text(name);
    return text;
}

void PluginSection(std::ostringstream& out, const json& plugin) {
    // Without a path the error is the whole section; `PluginImports` has set no "where" in that
    // case.
    if (plugin["path"].is_null()) {
        out << "plug-in: " << Text(plugin["error"]) << "\n";
        return;
    }
    out << "plug-in " << Text(plugin["path"]) << " (" << Text(plugin["where"]) << ")\n";
    // A file can be found and still fail to be read. The path and the error are then both shown,
    // and the loop below has no libraries to list.
    if (!plugin["error"].is_null()) out << "  " << Text(plugin["error"]) << "\n";
    for (const auto& library : plugin["libraries"]) {
        out << "  imports from " << Text(library["name"]) << ": " << Joined(library["imports"]) << "\n";
    }
}

// The number must be numeric JSON. 1 gives "1 named export", while 0 and 2 take the plural.
std::string Count(const json& number, const char* one, const char* many) {
    return Text(number) + " " + (number.get<std::size_t>() == 1 ? one : many);
}

void ExaminationLine(std::ostringstream& out, const json& file) {
    out << "  examined: ";
    // These two early returns end the line before "dll", "namedExports" and "importsChecked",
    // which are read without a `contains` test.
    if (file.contains("readError")) {
        out << "cannot be read" << Code(file, "readError") << "\n";
        return;
    }
    if (file.contains("refused")) {
        out << "no PE32 i386 image (" << Text(file["refused"]) << ")\n";
        return;
    }
    out << (file["dll"].get<bool>() ? "a PE32 i386 DLL" : "a PE32 i386 image but no DLL") << " with "
        << Count(file["namedExports"], "named export", "named exports");
    if (file.contains("exportProblem"))
        out << " (its export table cannot be read: " << Text(file["exportProblem"]) << ")";
    // Unknown imports are kept apart from none missing: without this return, the line would go on
    // to claim something about "missing".
    if (!file["importsChecked"].get<bool>()) {
        out << "; what the plug-in imports from it is not known\n";
        return;
    }
    const json& missing = file["missing"];
    // Example: with 12 imports, an empty "missing" gives "exports all 12 functions", and two names
    // in it give "lacks 2 of the 12 functions" followed by both names.
    if (missing.empty()) {
        out << "; exports all " << Count(file["imports"], "function", "functions") << " the plug-in imports from it\n";
    } else {
        out << "; lacks " << missing.size() << " of the " << Count(file["imports"], "function", "functions")
            << " the plug-in imports from it: " << Joined(missing) << "\n";
    }
}

void LibrarySection(std::ostringstream& out, const json& library) {
    out << "library " << Text(library["name"]) << "\n";
    // This key is optional and counts as false when absent.
    if (library.value("unconvertible", false)) out << "  the name does not convert from the ANSI code page\n";
    for (const auto& step : library["steps"]) {
        out << "  " << Text(step["place"]);
        // A step with a "key" must also carry a "value"; other steps show their place alone.
        if (step.contains("key"))
            out << " " << Text(step["key"]) << " value " << Text(step["value"]) << " (32-bit view)";
        out << ": " << Text(step["outcome"]);
        if (step.contains("path")) out << " " << Text(step["path"]);
        out << Code(step) << "\n";
    }
    // A null winner may come with an error code on the library itself. "loaded" and "examination"
    // are read only when there is a winner.
    if (library["winner"].is_null()) {
        out << "  winner: none" << Code(library) << "\n";
    } else {
        out << "  winner: " << Text(library["winner"])
            << (library["loaded"].get<bool>() ? "" : " (examined, not loaded)") << "\n";
        ExaminationLine(out, library["examination"]);
    }
    for (const auto& decoy : library["decoys"]) {
        out << "  decoy, " << Text(decoy["where"]) << ": " << Text(decoy["path"]) << " (the plug-in never loads it)\n";
    }
}

void WritableLine(std::ostringstream& out, const json& log) {
    out << "  folder writable: " << (log["writable"].get<bool>() ? "yes" : "no");
    // "denied" may be absent or empty; either way the line gives just yes or no before the codes.
    if (log.contains("denied") && !log["denied"].empty()) out << ": this process may not " << Joined(log["denied"]);
    // Both codes are appended if both are there, the write error first. Any "writeCheck" other
    // than "test file" is reported as judged from the security descriptor.
    out << Code(log, "writeError") << Code(log, "accessError")
        << (log["writeCheck"] == "test file" ? " (a test file written there)" : " (from its security descriptor)")
        << "\n";
}

void LogSection(std::ostringstream& out, const json& log) {
    out << "log\n";
    out << "  elevated: " << (log["elevated"].get<bool>() ? "yes" : "no")
        << (log["lowIntegrity"].get<bool>() ? ", low integrity" : "") << "\n";
    out << "  root kind: " << Text(log["rootKind"]) << "\n";
    for (const auto& step : log["rootSteps"]) {
        // A root step names its origin either by "key" with "value" or by "reference"; one without
        // "key" must have "reference".
        out << "  root from " << Text(step["source"]) << " "
            << (step.contains("key") ? Text(step["key"]) + " value " + Text(step["value"]) : Text(step["reference"]))
            << ": " << (Text(step["text"]).empty() ? "nothing" : Text(step["text"])) << "\n";
    }
    out << "  root: " << (Text(log["root"]).empty() ? "(empty)" : Text(log["root"])) << " (from "
        << (log["rootSource"].is_null() ? "no source" : Text(log["rootSource"])) << ")\n";
    out << "  folder: " << Text(log["folder"]) << ": " << Text(log["folderState"]);
    // "checkError" takes the place of "folderError": when both are present, the latter is not
    // shown.
    if (log.contains("checkError")) {
        out << ": its access cannot be told" << Code(log, "checkError");
    } else {
        out << Code(log, "folderError");
    }
    out << "\n";
    for (const auto& level : log["levels"]) {
        // The presence of "acl" separates a folder that would be created from one that was.
        if (level.contains("acl")) {
            out << "  would create " << Text(level["path"]) << " with " << Text(level["acl"]) << "\n";
        } else {
            out << "  created " << Text(level["path"]) << "\n";
        }
    }
    for (const auto& point : log["reparsePoints"]) {
        out << "  reparse point: " << Text(point["path"])
            << (point["belowRoot"].get<bool>() ? " (the plug-in replaces it by a real folder; the check left it)"
                                               : " (in the root, followed)")
            << "\n";
    }
    if (log["reparsePoints"].empty()) out << "  reparse points on the folder path: none\n";
    // One test guards two keys, so whoever sets "file" must set "mutex" as well.
    if (log.contains("file")) {
        out << "  log file: " << Text(log["file"]) << "\n";
        out << "  mutex: " << Text(log["mutex"]) << "\n";
    }
    for (const auto& setting : log["settings"]) {
        out << "  " << Text(setting["name"]) << ": " << Text(setting["value"]) << " (" << Text(setting["level"])
            << (setting.contains("key") ? " " + Text(setting["key"]) : std::string()) << ")\n";
    }
    // Everything from here to the end of the section hangs on "currentFile". Facts that hold it
    // must also hold "generations" and the keys `WritableLine` reads without a test, such as
    // "writable" and "writeCheck".
    if (log.contains("currentFile")) {
        const json& file = log["currentFile"];
        // "size" and "links" are read only for a file that exists, so they may be missing
        // otherwise.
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
        WritableLine(out, log);
    }
}

}  // namespace

std::string ReportText(const json& facts) {
    std::ostringstream out;
    out << "installation check of " << Text(facts["hostFolder"]) << "\n";
    RanLine(out, facts["ran"]);
    NamespaceSection(out, facts["namespace"]);
    PluginSection(out, facts["plugin"]);
    for (const auto& library : facts["libraries"]) LibrarySection(out, library);
    LogSection(out, facts["log"]);
    // The verdict rests on "reasons" alone; a missing library or a denied right shown above fails
    // the report only if it is listed there. Reasons A and B give "problem: A", "problem: B" and
    // then "FAILED: A".
    if (facts["reasons"].empty()) {
        out << "result: ok\n";
    } else {
        for (const auto& reason : facts["reasons"]) out << "problem: " << Text(reason) << "\n";
        out << "FAILED: " << Text(facts["reasons"][0]) << "\n";
    }
    return out.str();
}

}  // namespace qv::tools
