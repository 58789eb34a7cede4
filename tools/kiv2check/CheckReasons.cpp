/*
 * Turns the gathered facts into a JSON array of sentences, one for each thing that speaks against
 * the plug-in working, and an empty array when nothing does. The helpers append to one shared
 * array, so the order of the calls is the order of the reasons. The facts are read through const
 * references, where operator[] requires the key to exist; facts that may be absent are therefore
 * asked for with contains first.
 */
#include "tools/kiv2check/CheckReasons.h"

#include <string>

namespace qv::tools {
namespace {

using nlohmann::json;

// dump would put quotes around a string, so strings are taken as they are; a number such as 126
// becomes "126". Names and error codes can thus share one function.
std::string Text(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string Joined(const json& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + Text(name);
    return text;
}

// What the winner's file says against the plug-in's use of it; nothing when it is fine.
void LibraryReasons(const json& library, json& reasons) {
    const std::string name = Text(library["name"]);
    // Without a winner there is no file to speak of, so the examination is not touched.
    if (library["winner"].is_null()) {
        reasons.push_back(name + " is found in none of the places the plug-in looks (last code " +
                          Text(library["error"]) + ")");
        return;
    }
    const json& file = library["examination"];
    const std::string which = name + " (" + Text(file["path"]) + ")";
    if (file.contains("readError")) {
        reasons.push_back(which + " cannot be read to examine it (code " + Text(file["readError"]) + ")");
        // A file that cannot be read, or is refused below, gets that single reason, since the
        // later facts depend on its contents. From the DLL check on there is no return, so several
        // reasons can add up for one library.
        return;
    }
    if (file.contains("refused")) {
        reasons.push_back(which + " is no PE32 i386 image: " + Text(file["refused"]));
        return;
    }
    if (!file["dll"].get<bool>()) reasons.push_back(which + " is no DLL");
    if (file.contains("exportProblem"))
        reasons.push_back(which + ": its export table cannot be read: " + Text(file["exportProblem"]));
    if (file.contains("missing") && !file["missing"].empty()) {
        reasons.push_back(which + " lacks " + Joined(file["missing"]) + ", which the plug-in imports from it");
    }
}

void LogReasons(const json& log, json& reasons) {
    const std::string folder = "the log folder " + Text(log["folder"]);
    // Access to the folder is judged only when the folder is ready; otherwise writable and denied
    // are not read.
    if (!log["folderReady"].get<bool>()) {
        if (log.contains("checkError")) {
            reasons.push_back("whether " + folder + " can be created cannot be told (code " + Text(log["checkError"]) +
                              ")");
        } else if (!log["reparseLeft"].get<bool>()) {
            reasons.push_back(folder + " cannot be created (code " + Text(log["folderError"]) + ")");
        }
        return;
    }
    // At most one of these is reported. An access check that failed comes first, then a failed
    // write, and writable is read only when neither error is there.
    if (log.contains("accessError")) {
        reasons.push_back("whether " + folder + " can be written cannot be told (code " + Text(log["accessError"]) +
                          ")");
    } else if (log.contains("writeError")) {
        reasons.push_back(folder + " cannot be written (code " + Text(log["writeError"]) + ")");
    } else if (!log["writable"].get<bool>()) {
        reasons.push_back(folder + " cannot be written: this process may not " + Joined(log["denied"]));
    }
}

}  // namespace

json CheckReasons(const json& facts) {
    json reasons = json::array();
    for (const auto& library : facts["libraries"]) LibraryReasons(library, reasons);
    // The key must be present even when the plug-in was read without trouble; JSON null then
    // stands for no error.
    if (!facts["plugin"]["error"].is_null()) {
        reasons.push_back("what the plug-in imports cannot be checked: " + Text(facts["plugin"]["error"]));
    }
    LogReasons(facts["log"], reasons);
    return reasons;
}

}  // namespace qv::tools
