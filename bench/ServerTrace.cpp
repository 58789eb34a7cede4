#include "bench/ServerTrace.h"

#include <cstdlib>

namespace startup_bench {
namespace {

constexpr char kMark[] = "kiv2host-phase-";
constexpr char kEndSuffix[] = "-end";
// The pseudo-handle of the calling process, as a trace shows it.
constexpr char kCurrentProcess[] = "process=ffffffff";

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The value of `field=` (hexadecimal digits) in `text`; false when absent.
bool HexField(const std::string& text, const std::string& field, std::uint32_t& value) {
    const std::string key = field + "=";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        // A whole field: not the tail of a longer name ("unix_pid=" when asking for "pid=").
        if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '{' && text[at - 1] != ',') continue;
        const std::size_t begin = at + key.size();
        std::size_t end = begin;
        while (end < text.size() && IsHex(text[end])) ++end;
        if (end == begin) return false;
        value = static_cast<std::uint32_t>(std::strtoul(text.substr(begin, end - begin).c_str(), nullptr, 16));
        return true;
    }
    return false;
}

// The object name a request carries (name=L"..."), with its escapes as the trace writes them.
std::string ObjectName(const std::string& arguments) {
    const std::string key = "name=L\"";
    const std::size_t begin = arguments.find(key);
    if (begin == std::string::npos) return std::string();
    std::size_t end = begin + key.size();
    while (end < arguments.size() && arguments[end] != '"') end += arguments[end] == '\\' ? 2 : 1;
    return arguments.substr(begin + key.size(), end - begin - key.size());
}

}  // namespace

void ServerTrace::AddText(const std::string& text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::size_t stop = end;
        if (stop > begin && text[stop - 1] == '\r') --stop;
        Add(text.substr(begin, stop - begin));
        begin = end + 1;
    }
}

// "<thread>: <name>( <arguments> )" is a request, "<thread>: <name>() = <status> { ... }" its
// reply; anything else (the server's own notes, "*fd*" and "*signal*" events) is not counted.
void ServerTrace::Add(const std::string& line) {
    std::size_t colon = 0;
    while (colon < line.size() && IsHex(line[colon])) ++colon;
    if (colon == 0 || colon + 2 >= line.size() || line[colon] != ':' || line[colon + 1] != ' ') return;
    const std::uint32_t thread = static_cast<std::uint32_t>(std::strtoul(line.substr(0, colon).c_str(), nullptr, 16));
    const std::size_t nameBegin = colon + 2;
    std::size_t paren = nameBegin;
    while (paren < line.size() && (line[paren] == '_' || (line[paren] >= 'a' && line[paren] <= 'z') ||
                                   (line[paren] >= '0' && line[paren] <= '9')))
        ++paren;
    if (paren == nameBegin || paren >= line.size() || line[paren] != '(') return;
    const std::string name = line.substr(nameBegin, paren - nameBegin);
    if (line.compare(paren, 5, "() = ") == 0) {
        Reply(thread, name, line.substr(paren + 5));
    } else {
        Request(thread, name, line.substr(paren + 1));
    }
}

void ServerTrace::Request(std::uint32_t thread, const std::string& name, const std::string& arguments) {
    if (name == "new_thread") creatingOwnThread[thread] = arguments.find(kCurrentProcess) != std::string::npos;
    auto owner = processOfThread.find(thread);
    if (owner == processOfThread.end()) return;
    ProcessState& process = processes[owner->second];

    const std::string object = ObjectName(arguments);
    if (name == "open_event" && object.compare(0, sizeof kMark - 1, kMark) == 0) {
        std::string phase = object.substr(sizeof kMark - 1);
        const std::size_t suffix = sizeof kEndSuffix - 1;
        const bool end = phase.size() > suffix && phase.compare(phase.size() - suffix, suffix, kEndSuffix) == 0;
        if (end) {
            phase.resize(phase.size() - suffix);
            if (process.inPhase && process.phases.back().phase == phase) process.phases.back().ended = true;
            process.inPhase = false;
        } else {
            process.phases.emplace_back();
            process.phases.back().phase = phase;
            process.inPhase = true;
        }
        return;
    }
    if (!process.inPhase) return;
    PhaseRequests& phase = process.phases.back();
    ++phase.total;
    ++phase.kinds[name];
    if (!object.empty()) ++phase.objects[name + " " + object];
}

void ServerTrace::Reply(std::uint32_t thread, const std::string& name, const std::string& rest) {
    std::uint32_t id = 0;
    if (name == "init_first_thread") {
        if (HexField(rest, "pid", id)) processOfThread[thread] = id;
    } else if (name == "new_thread") {
        auto own = creatingOwnThread.find(thread);
        auto owner = processOfThread.find(thread);
        // A thread id is handed out again once its thread is gone: the latest creation decides.
        if (own != creatingOwnThread.end() && HexField(rest, "tid", id)) {
            // Another process's first thread belongs to no one until its init_first_thread reply.
            if (own->second && owner != processOfThread.end())
                processOfThread[id] = owner->second;
            else
                processOfThread.erase(id);
        }
        if (own != creatingOwnThread.end()) creatingOwnThread.erase(own);
    }
}

std::vector<PhaseRequests> ServerTrace::Phases(std::uint32_t processId) const {
    auto process = processes.find(processId);
    return process != processes.end() ? process->second.phases : std::vector<PhaseRequests>();
}

}  // namespace startup_bench
