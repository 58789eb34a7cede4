#pragma once
// Reads a DNS isolation blob back the way a driver would: a uint 16 flag, then an array of
// strings, nothing else. Strict about forms, so that a blob an encoder got subtly wrong (a
// fixint flag, a wider header than the size needs, trailing bytes) is reported, not accepted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct DecodedIsolation {
    bool valid = false;
    std::string error;       // empty when valid
    std::uint32_t flag = 0;  // the uint 16 value
    std::vector<std::string> domains;
};

DecodedIsolation decodeIsolationBlob(const std::uint8_t* data, std::size_t size);

// "CD 00 01 90": upper-case hex pairs separated by spaces.
std::string hexBytes(const std::uint8_t* data, std::size_t size);

}  // namespace standin
