// Bytes → the stand-in core's blob decoder, which must take any bytes. It is strict: it accepts
// exactly the blobs encodeIsolation writes. Checked both ways:
// - an accepted blob has no error, a flag of 0 or 1, and is byte for byte what encodeIsolation
//   writes for the decoded state;
// - a refused blob has an error, and is not such a blob: when msgpack-cxx reads it as a uint 16
//   flag of 0 or 1 and an array of strings ending the input, encodeIsolation of that state must
//   not give the input back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <msgpack.hpp>

#include "fuzz/FuzzCheck.h"
#include "msgpack/EncodeIsolation.h"
#include "standins/kiv2_api32/DriverBlobDecoder.h"

namespace {

// The state msgpack-cxx reads from the blob, if it reads as a flag and a list of strings.
bool ReadWithMsgpack(const std::vector<std::uint8_t>& blob, bool& flag, std::vector<std::string>& domains) {
    const char* bytes = reinterpret_cast<const char*>(blob.data());
    std::size_t offset = 0;
    // msgpack-cxx allocates an array's items before it reads them: no count beyond the input's size.
    const msgpack::unpack_limit limit(blob.size(), 1, blob.size(), blob.size(), blob.size(), 2);
    try {
        msgpack::object_handle first = msgpack::unpack(bytes, blob.size(), offset, nullptr, nullptr, limit);
        if (first.get().type != msgpack::type::POSITIVE_INTEGER || first.get().via.u64 > 1) return false;
        msgpack::object_handle second = msgpack::unpack(bytes, blob.size(), offset, nullptr, nullptr, limit);
        if (second.get().type != msgpack::type::ARRAY || offset != blob.size()) return false;
        const msgpack::object_array& array = second.get().via.array;
        for (std::size_t i = 0; i < array.size; ++i) {
            if (array.ptr[i].type != msgpack::type::STR) return false;
            domains.emplace_back(array.ptr[i].via.str.ptr, array.ptr[i].via.str.size);
        }
        flag = first.get().via.u64 == 1;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> blob(data, data + size);
    const standin::DecodedIsolation decoded = standin::decodeIsolationBlob(blob.data(), blob.size());
    if (decoded.valid) {
        FUZZ_CHECK(decoded.error.empty(), "accepted with the error %s", decoded.error.c_str());
        FUZZ_CHECK(decoded.flag <= 1, "accepted the flag %u", decoded.flag);
        FUZZ_CHECK(kiv2::um::encodeIsolation(decoded.flag == 1, decoded.domains) == blob,
                   "accepted a blob the encoder does not write (%zu domains)", decoded.domains.size());
        return 0;
    }
    FUZZ_CHECK(!decoded.error.empty(), "refused without a reason");
    bool flag = false;
    std::vector<std::string> domains;
    if (ReadWithMsgpack(blob, flag, domains))
        FUZZ_CHECK(kiv2::um::encodeIsolation(flag, domains) != blob, "refused a blob the encoder writes: %s",
                   decoded.error.c_str());
    return 0;
}
