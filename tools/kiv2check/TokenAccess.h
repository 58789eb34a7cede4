#pragma once
// What this process's token may do to a folder or file, asked of its security descriptor with
// AccessCheck: nothing is opened, created or written to find out. Also what the token gives a
// new object of its own (owner, group, default DACL).
#include <windows.h>

#include <vector>

#include "base/UniqueAny.h"

namespace qv::tools {

class TokenAccess {
public:
    // Reads the process token; Error() tells when that failed.
    TokenAccess();

    DWORD Error() const { return error; }
    // ERROR_SUCCESS when `descriptor` grants every right of `wanted` (file rights; generic ones
    // are mapped), ERROR_ACCESS_DENIED when it does not, another code when it cannot be asked.
    [[nodiscard]] DWORD Check(PSECURITY_DESCRIPTOR descriptor, DWORD wanted) const;

    PSID Owner() const;
    PSID Group() const;
    PACL DefaultDacl() const;  // may be null

private:
    base::UniqueHandle token;                     // an identification token: AccessCheck takes no primary token
    std::vector<BYTE> owner, group, defaultDacl;  // TOKEN_OWNER, TOKEN_PRIMARY_GROUP, TOKEN_DEFAULT_DACL
    DWORD error = ERROR_SUCCESS;
};

// The generic rights of files and folders in their specific terms.
GENERIC_MAPPING FileMapping();

}  // namespace qv::tools
