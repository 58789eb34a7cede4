#pragma once
// Real tokens of other kinds of process, made from this process's own, for the tests of what code
// does under them. A platform may refuse to make one, or make it and not honour it: each comes
// with the check of what it holds.
#include <windows.h>

#include "base/UniqueAny.h"

namespace testing_support {

// A primary token (for CreateProcessAsUserW) or an impersonation token (for SetThreadToken) like
// this process's with Administrators for deny only; empty when it cannot be made.
qv::base::UniqueHandle FilteredAdministratorToken(TOKEN_TYPE type);

// Whether the token holds Administrators for deny only, as it should after the filter: a platform
// may make the token and yet keep the group as it was.
bool AdministratorsDenyOnly(HANDLE token);

// A primary token like this process's, labelled Low; empty when it cannot be made.
qv::base::UniqueHandle LowIntegrityToken();

}  // namespace testing_support
