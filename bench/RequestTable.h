#pragma once
// The server requests of the plug-in's start against its floor's, phase by phase, from the
// marked starts of a server trace: per phase the median, least and greatest count over the
// starts, then, from the start of each whose count for the phase is the median, the kinds of
// request where the two differ (and with detail the named objects they touched).
#include <windows.h>

#include <vector>

#include "bench/ServerTrace.h"

namespace startup_bench {

// False, with the reason on stderr, when a start has no whole phase in the trace.
bool PrintRequestTable(const ServerTrace& trace, const std::vector<DWORD>& plugin, const std::vector<DWORD>& floor,
                       const char* prefix, bool detail);

}  // namespace startup_bench
