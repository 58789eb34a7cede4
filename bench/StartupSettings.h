#pragma once
// The settings the start-up benchmark stores for every start it times: the plug-in reads them and
// configures the driver with them; the floor, which parses nothing, configures the driver with
// this same list, so that both runs hand the driver the same bytes (the benchmark checks it).
#include <cstdint>
#include <string>
#include <vector>

namespace startup_bench {

constexpr std::int32_t kIsolation = 1;

inline const std::vector<std::string>& Domains() {
    static const std::vector<std::string> domains{"corp.example", "intranet.local", "mail.corp.example",
                                                  "files.intranet.local"};
    return domains;
}

}  // namespace startup_bench
