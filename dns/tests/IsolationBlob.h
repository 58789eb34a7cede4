#pragma once
// Reads a driver blob back with an independent MessagePack decoder, for the tests of dns/.
#include <msgpack.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace dns_tests {

struct IsolationState {
    bool isolation = false;
    std::vector<std::string> domains;

    bool operator==(const IsolationState& other) const {
        return isolation == other.isolation && domains == other.domains;
    }
};

inline std::ostream& operator<<(std::ostream& out, const IsolationState& state) {
    out << (state.isolation ? "on [" : "off [");
    for (std::size_t i = 0; i < state.domains.size(); ++i) out << (i ? ", " : "") << '"' << state.domains[i] << '"';
    return out << ']';
}

// The state a blob carries, or nothing when it is not exactly a uint 16 flag of 0 or 1 followed by
// an array of strings and nothing else.
inline std::optional<IsolationState> decodeIsolation(const std::vector<std::uint8_t>& blob) {
    if (blob.size() < 4 || blob[0] != 0xCD) return std::nullopt;
    try {
        const char* data = reinterpret_cast<const char*>(blob.data());
        std::size_t offset = 0;
        msgpack::object_handle flag = msgpack::unpack(data, blob.size(), offset);
        if (flag.get().type != msgpack::type::POSITIVE_INTEGER || flag.get().as<unsigned>() > 1) return std::nullopt;
        msgpack::object_handle list = msgpack::unpack(data, blob.size(), offset);
        if (list.get().type != msgpack::type::ARRAY || offset != blob.size()) return std::nullopt;
        IsolationState state;
        state.isolation = flag.get().as<unsigned>() == 1;
        state.domains = list.get().as<std::vector<std::string>>();
        return state;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace dns_tests
