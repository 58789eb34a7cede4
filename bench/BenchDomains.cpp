/*
 * Puts host names together from small word tables with a generator of fixed seed, so nothing
 * outside the count affects the list.
 */
#include "bench/BenchDomains.h"

#include <cstdint>

namespace bench {

std::vector<std::string> MakeDomains(std::size_t count) {
    static const char* const labels[] = {"mail",     "www",   "intranet", "corp", "cdn",      "login",
                                         "accounts", "files", "portal",   "api",  "eu-west-1"};
    static const char* const tops[] = {".com", ".net", ".example", ".org", ".co.uk", ".internal"};
    std::uint32_t seed = 12345;
    // The comma operator steps the seed, wrapping at 32 bits, then returns bits 16 to 30. Adding
    // or reordering calls changes all later names.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    std::vector<std::string> domains;
    domains.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string d = labels[next() % 11];
        d += '.';
        d += "host" + std::to_string(next() % 1000);
        if (next() % 8 == 0) d += ".subsidiary-of-a-longer-name";
        d += tops[next() % 6];
        domains.push_back(std::move(d));
    }
    return domains;
}

}  // namespace bench
