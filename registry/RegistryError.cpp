/*
 * Translates Win32 status codes into the wrapper's result codes; a status without a case of its
 * own, such as ERROR_MORE_DATA, comes out as RegistryErrorFailed.
 */
#include "registry/RegistryError.h"

#include <windows.h>

namespace qv::registry {

RegistryError MapRegistryStatus(long status) {
    switch (status) {
        case ERROR_SUCCESS: return RegistryErrorNone;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return RegistryErrorNotFound;
        case ERROR_ACCESS_DENIED: return RegistryErrorAccessDenied;
        case ERROR_INVALID_PARAMETER: return RegistryErrorInvalidArgument;
        default: return RegistryErrorFailed;
    }
}

}  // namespace qv::registry
