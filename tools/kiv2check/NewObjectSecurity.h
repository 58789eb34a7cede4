#pragma once
// The security descriptor the system gives a folder or file that this process creates, worked out
// before anything is created: owner and group from the token; the DACL the creator passes
// (the log tree's own descriptor, or none) with the access the parent hands down to a new child,
// unless the creator's DACL is protected; the token's default DACL when neither gives any; and
// the mandatory labels the parent hands down.
#include <windows.h>

#include "tools/kiv2check/SecurityDescriptor.h"
#include "tools/kiv2check/TokenAccess.h"

namespace qv::tools {

// `creator` may be null (no descriptor passed); `container`: a folder, else a file.
// ERROR_SUCCESS, or the platform's code when the descriptor cannot be made.
[[nodiscard]] DWORD NewObjectSecurity(const SecurityDescriptor& parent, PSECURITY_DESCRIPTOR creator, bool container,
                                      const TokenAccess& token, SecurityDescriptor& result);

}  // namespace qv::tools
