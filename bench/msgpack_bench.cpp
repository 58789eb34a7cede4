// encodeIsolation against msgpack-cxx's packer writing the same bytes into a vector, for
// 10, 1,000 and 100,000 domains of typical lengths. Prints ns per domain and the ratio
// (encodeIsolation / msgpack-cxx); a ratio at most 1.0 and flat ns per domain are the aim.
#include <msgpack.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchDomains.h"
#include "msgpack/EncodeIsolation.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The packer asks its stream only for write(data, size). The struct borrows the vector, so the
// vector must outlive the packer.
struct VectorStream {
    Bytes& out;
    void write(const char* p, std::size_t n) { out.insert(out.end(), p, p + n); }
};

Bytes packWithMsgpackCxx(bool flag, const std::vector<std::string>& domains, bool reserve) {
    Bytes out;
    if (reserve) {
        // An upper bound, so the reserved run never regrows: 3 bytes for the fixed uint16 plus at
        // most 5 for the array header make 8, and a string header takes at most 5.
        std::size_t size = 8;
        for (const auto& d : domains) size += d.size() + 5;
        out.reserve(size);
    }
    VectorStream stream{out};
    msgpack::packer<VectorStream> pk(stream);
    // The fixed form keeps the flag at three bytes, CD 00 01 for true; the packer's ordinary
    // integer calls would shrink it to one byte and the comparison in main would fail.
    pk.pack_fix_uint16(flag ? 1 : 0);
    pk.pack_array(static_cast<std::uint32_t>(domains.size()));
    for (const auto& d : domains) {
        pk.pack_str(static_cast<std::uint32_t>(d.size()));
        pk.pack_str_body(d.data(), static_cast<std::uint32_t>(d.size()));
    }
    return out;
}

// Volatile, so the compiler must carry out each addition and cannot drop an encoding as unused.
volatile std::size_t g_sink;

// Best of several rounds, each encoding about two million domains.
template <typename Encode>
double nsPerDomain(std::size_t count, Encode encode) {
    // 10 domains give 200,000 repeats and 100,000 give 20; the lower bound of 1 matters above
    // 2,000,000, where the division yields 0. The count must not be 0.
    const std::size_t repeats = std::max<std::size_t>(1, 2000000 / count);
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (std::size_t r = 0; r < repeats; ++r) g_sink = g_sink + encode().size();
        const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
        // Interruptions only lengthen a round, so the minimum is the steadiest figure.
        best = std::min(best, elapsed.count() / double(repeats * count));
    }
    return best;
}

}  // namespace

int main() {
    bool sameBytes = true;
    std::printf("%10s %16s %16s %8s %22s %8s\n", "domains", "encodeIsolation", "msgpack-cxx", "ratio",
                "msgpack-cxx+reserve", "ratio");
    for (std::size_t count : {std::size_t(10), std::size_t(1000), std::size_t(100000)}) {
        const auto domains = bench::MakeDomains(count);
        // Compared before timing, since a ratio means little between different outputs. A mismatch
        // is remembered for the exit code, but the timings still run.
        if (kiv2::um::encodeIsolation(true, domains) != packWithMsgpackCxx(true, domains, false)) {
            sameBytes = false;
            std::printf("encodings differ for %zu domains\n", count);
        }
        const double ours = nsPerDomain(count, [&] { return kiv2::um::encodeIsolation(true, domains); });
        const double theirs = nsPerDomain(count, [&] { return packWithMsgpackCxx(true, domains, false); });
        const double reserved = nsPerDomain(count, [&] { return packWithMsgpackCxx(true, domains, true); });
        std::printf("%10zu %13.2f ns %13.2f ns %8.2f %19.2f ns %8.2f\n", count, ours, theirs, ours / theirs, reserved,
                    ours / reserved);
    }
    // The exit code reflects only the byte comparison; a poor ratio does not fail the run.
    return sameBytes ? 0 : 1;
}
