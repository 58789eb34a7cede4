#pragma once
// The content of a "namespace.txt": the UTF-16 little-endian byte-order mark FF FE, then the
// namespace as UTF-16 little-endian units. Only the file's first kNamespaceFileBytes bytes count,
// so a namespace has at most 255 units. Kept apart from the file reading so that the decoding
// builds and can be checked on any platform.

#include <cstddef>
#include <string>

namespace qv::environment {

// How much of the file is read.
constexpr std::size_t kNamespaceFileBytes = 512;

// The namespace held by a file whose content begins with bytes[0..count): empty when the bytes
// (at most the first kNamespaceFileBytes of them) are two or fewer or do not begin with the mark.
// The units are taken as they are: spaces, line ends and NULs stay; a trailing odd byte is
// dropped. bytes may be null when count is 0.
[[nodiscard]] std::wstring DecodeNamespaceFile(const unsigned char* bytes, std::size_t count);

}  // namespace qv::environment
