#pragma once
// Result codes of the registry wrapper. Code 4 is not used.

#include <cstdint>

namespace qv::registry {

enum RegistryError : std::int32_t {
    RegistryErrorNone = 0,
    RegistryErrorNotFound = 1,
    RegistryErrorWrongType = 2,
    RegistryErrorFailed = 3,
    RegistryErrorAccessDenied = 5,
    RegistryErrorInvalidArgument = 6,
};

// Maps a Win32 status of a registry call to the wrapper's code.
[[nodiscard]] RegistryError MapRegistryStatus(long status);

}  // namespace qv::registry
