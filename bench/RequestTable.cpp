/*
 * Reduces the phase counts of two groups of starts to a printed comparison. Collect has to succeed
 * for both groups first, because the later lookups rely on each start having an entry for each
 * mark. The upper table draws on all starts, while the lists of differences below it compare one
 * typical start from each group, so they show counts that really occurred together.
 */
#include "bench/RequestTable.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "bench/Spread.h"

namespace startup_bench {
namespace {

// The mark is the key into the trace's phases, the other string is only printed.
struct PhaseName {
    const char* mark;
    const char* shown;
};

constexpr PhaseName kPhases[] = {{"load", "load"},
                                 {"export", "export"},
                                 {"initialize", "initialize"},
                                 {"run", "run to the first driver configuration"}};

using Counts = std::map<std::string, int>;
// Each start's phases by their mark.
using Starts = std::vector<std::map<std::string, PhaseRequests>>;

bool Collect(const ServerTrace& trace, const std::vector<DWORD>& processes, Starts& starts) {
    for (DWORD process : processes) {
        std::map<std::string, PhaseRequests> byName;
        for (const PhaseRequests& phase : trace.Phases(process)) byName[phase.phase] = phase;
        for (const PhaseName& phase : kPhases) {
            // The lookup creates an entry for a mark the trace lacks, and the check catches it as
            // long as a fresh entry counts as not ended. It also means that at() finds each mark
            // later.
            if (!byName[phase.mark].ended) {
                std::fprintf(stderr, "startup_bench: the trace holds no whole %s phase of process %04lx\n", phase.mark,
                             static_cast<unsigned long>(process));
                return false;
            }
        }
        starts.push_back(std::move(byName));
    }
    // Without a start there is no median, and the index in Typical would wrap below zero.
    return !starts.empty();
}

// The phase of the start whose count for it is the median (the lower one of an even count).
const PhaseRequests& Typical(const Starts& starts, const char* mark) {
    // The index travels with its total through the sort and settles ties. Totals 12, 9, 15, 9 sort
    // to starts 1, 3, 0, 2, and position (4 - 1) / 2 = 1 picks start 3.
    std::vector<std::pair<int, std::size_t>> totals;
    for (std::size_t i = 0; i < starts.size(); ++i) totals.emplace_back(starts[i].at(mark).total, i);
    std::sort(totals.begin(), totals.end());
    return starts[totals[(totals.size() - 1) / 2].second].at(mark);
}

bench::Spread PhaseSpread(const Starts& starts, const char* mark) {
    std::vector<double> totals;
    for (const auto& start : starts) totals.push_back(start.at(mark).total);
    return bench::SpreadOf(totals);
}

bench::Spread WholeSpread(const Starts& starts) {
    std::vector<double> totals;
    for (const auto& start : starts) {
        int total = 0;
        // Summed within each start, since medians do not add up: starts with phases 1+9, 5+2 and
        // 9+4 have a median sum of 10, but phase medians of 5 and 4.
        for (const PhaseName& phase : kPhases) total += start.at(phase.mark).total;
        totals.push_back(total);
    }
    return bench::SpreadOf(totals);
}

// Median and bracketed range fill 18 columns, the width of the group headings in
// PrintRequestTable, so change both together.
void PrintRow(const char* name, const bench::Spread& ours, const bench::Spread& theirs) {
    std::printf("%-40s %6.0f [%4.0f-%4.0f] %6.0f [%4.0f-%4.0f] %+7.0f\n", name, ours.median, ours.min, ours.max,
                theirs.median, theirs.min, theirs.max, ours.median - theirs.median);
}

int CountOf(const Counts& counts, const std::string& name) {
    auto found = counts.find(name);
    return found != counts.end() ? found->second : 0;
}

// Rows where the two differ, the largest excess of the plug-in first.
void PrintDifferences(const Counts& ours, const Counts& theirs) {
    // The union of both sides, so a name that only one of them has is still listed, with 0 for the
    // other.
    std::set<std::string> names;
    for (const auto& entry : ours) names.insert(entry.first);
    for (const auto& entry : theirs) names.insert(entry.first);
    std::vector<std::pair<int, std::string>> rows;
    for (const std::string& name : names) {
        const int excess = CountOf(ours, name) - CountOf(theirs, name);
        // Negated so that the ascending sort puts the largest excess first and equal ones by name:
        // 3 and -2 are stored as -3 and 2, and the sign is turned back when printing.
        if (excess != 0) rows.emplace_back(-excess, name);
    }
    std::sort(rows.begin(), rows.end());
    for (const auto& row : rows)
        std::printf("    %-66s %6d %6d %+7d\n", row.second.c_str(), CountOf(ours, row.second),
                    CountOf(theirs, row.second), -row.first);
}

}  // namespace

bool PrintRequestTable(const ServerTrace& trace, const std::vector<DWORD>& plugin, const std::vector<DWORD>& floor,
                       const char* prefix, bool detail) {
    Starts ours, theirs;
    // Both groups are checked before anything is printed, so a failure leaves no partial table.
    if (!Collect(trace, plugin, ours) || !Collect(trace, floor, theirs)) return false;
    std::printf("server requests per phase, %s prefix: median [least-greatest] of %zu starts of each\n", prefix,
                ours.size());
    std::printf("%-40s %18s %18s %7s\n", "phase", "plug-in", "floor", "more");
    for (const PhaseName& phase : kPhases)
        PrintRow(phase.shown, PhaseSpread(ours, phase.mark), PhaseSpread(theirs, phase.mark));
    PrintRow("the whole start", WholeSpread(ours), WholeSpread(theirs));
    for (const PhaseName& phase : kPhases) {
        // The typical start is chosen anew for each phase, so the lists of different phases may
        // come from different processes.
        const PhaseRequests& a = Typical(ours, phase.mark);
        const PhaseRequests& b = Typical(theirs, phase.mark);
        std::printf("  %s, %d against %d; where the two differ:\n", phase.shown, a.total, b.total);
        std::printf("    %-66s %6s %6s %7s\n", "request", "plug-in", "floor", "more");
        PrintDifferences(a.kinds, b.kinds);
        if (detail) {
            std::printf("    %-66s\n", "named object of a request");
            PrintDifferences(a.objects, b.objects);
        }
    }
    return true;
}

}  // namespace startup_bench
