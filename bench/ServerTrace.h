#pragma once
// Reads a server's request trace (a wineserver started with -d1 writes one line per request and
// one per reply, each beginning with the thread's id) and counts the requests of one process in
// the phases a host marked: a phase begins with a request that names "kiv2host-phase-<phase>"
// and ends with one that names "kiv2host-phase-<phase>-end" (host/StartupTiming.h); the marks
// themselves are not counted. Threads are given to processes by the trace's own records: a
// process's first thread by its init_first_thread reply, a thread that a process creates in
// itself by the reply to its new_thread request.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace startup_bench {

struct PhaseRequests {
    std::string phase;
    bool ended = false;                  // its end mark was seen
    int total = 0;                       // requests of the process inside the phase
    std::map<std::string, int> kinds;    // request name -> count
    std::map<std::string, int> objects;  // "request name=<object name>" -> count, for named requests
};

class ServerTrace {
public:
    // One line of the trace, without its line end.
    void Add(const std::string& line);
    // Every line of a trace text.
    void AddText(const std::string& text);
    // The phases of the process with this id, in the order they began.
    std::vector<PhaseRequests> Phases(std::uint32_t processId) const;

private:
    struct ProcessState {
        std::vector<PhaseRequests> phases;
        bool inPhase = false;
    };

    void Request(std::uint32_t thread, const std::string& name, const std::string& arguments);
    void Reply(std::uint32_t thread, const std::string& name, const std::string& rest);

    std::unordered_map<std::uint32_t, std::uint32_t> processOfThread;
    // Threads whose new_thread request creates a thread in their own process.
    std::unordered_map<std::uint32_t, bool> creatingOwnThread;
    std::unordered_map<std::uint32_t, ProcessState> processes;
};

}  // namespace startup_bench
